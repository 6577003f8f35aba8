// A tc classifier that drops LOSS_PERCENT per cent of the IPv4 UDP frames it sees, chosen at
// random; everything else (ARP above all, or the emulated board could not find the server) passes.
#include <linux/bpf.h>
#include <linux/pkt_cls.h>

#ifndef LOSS_PERCENT
#error "build with -DLOSS_PERCENT=N"
#endif

#define SEC(name) __attribute__((section(name), used))

static unsigned int (*bpf_get_prandom_u32)(void) = (void*)BPF_FUNC_get_prandom_u32;

SEC("classifier") int lose(struct __sk_buff* skb) {
    const unsigned char* frame = (const unsigned char*)(long)skb->data;
    const unsigned char* end = (const unsigned char*)(long)skb->data_end;
    // Ethernet header (14 bytes), then the IPv4 header's protocol field at offset 9.
    if (frame + 14 + 20 > end)
        return TC_ACT_OK;
    if (frame[12] != 0x08 || frame[13] != 0x00 || frame[14 + 9] != 17)
        return TC_ACT_OK;
    return bpf_get_prandom_u32() % 100 < LOSS_PERCENT ? TC_ACT_SHOT : TC_ACT_OK;
}

char _license[] SEC("license") = "GPL";
