// Remap rules: the format's own documented examples, the letters that steer the list, the
// replacement's escapes, lines that do not parse, and names built to make a rule backtrack.

#include "RemapRules.h"

#include <gtest/gtest.h>

namespace {

// The rules of the format's documented sample file, unchanged.
constexpr const char* SAMPLE_RULES = R"(#
# Sample rule file
#
ri	^[a-z]:				# Remove "drive letters"
rg	\\		/		# Convert backslashes to slashes
rg	\#		@		# Convert hash marks to @ signs
rg	/../		/..no../	# Convert /../ to /..no../
e	^ok/				# These are always ok
r	^[^/]		/tftpboot/\0	# Convert non-absolute files
a	\.pvt$				# Reject requests for private files
)";

const NetAddress CLIENT4{0xC0000207}; // 192.0.2.7

// Parses the rule text and turns a parse error into a test failure that shows the error text. It
// then returns default-constructed rules, so the caller still gets an object and never
// dereferences an empty optional.
RemapRules Rules(const char* pText) {
    std::string strError;
    std::optional<RemapRules> rules = RemapRules::Parse(pText, &strError);
    EXPECT_TRUE(rules) << strError;
    return rules ? std::move(*rules) : RemapRules{};
}

// One case: a rule text, a requested name, whether the request is a write, and the expected
// outcome kind. pExpected is compared only when the kind is Mapped, so refused and failed cases
// pass "".
struct NameCase {
    const char* pRules;
    const char* pName;
    bool bWrite;
    RemapOutcome::Kind kind;
    const char* pExpected;
};

class RemapNames : public ::testing::TestWithParam<NameCase> {};

// Each case parses its rules afresh. When the kind does not match, strReason is printed to show
// why.
TEST_P(RemapNames, GiveTheNameTheRulesSay) {
    const NameCase& c = GetParam();
    const RemapOutcome outcome = Rules(c.pRules).Apply(c.pName, c.bWrite, CLIENT4);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.strReason;
    if (c.kind == RemapOutcome::Kind::Mapped) {
        EXPECT_EQ(outcome.strName, c.pExpected);
    }
}

constexpr auto MAPPED = RemapOutcome::Kind::Mapped;
constexpr auto REFUSED = RemapOutcome::Kind::Refused;
constexpr auto FAILED = RemapOutcome::Kind::Failed;

// A trace of the first case: ri strips "C:" whatever its case, then rg turns each backslash into a
// slash, giving "/boot/Image". That name starts with a slash, so the final r rule leaves it alone.
// "a#b#c" is relative, so it gets the /tftpboot/ prefix after its # become @. In "x/../../etc"
// both occurrences are rewritten even though they share a slash. The e rule stops the list for
// "ok/", so the .pvt rule never refuses that name.
INSTANTIATE_TEST_SUITE_P(
    SampleFile, RemapNames,
    ::testing::Values(NameCase{SAMPLE_RULES, "C:\\boot\\Image", false, MAPPED, "/boot/Image"},
                      NameCase{SAMPLE_RULES, "c:\\a\\b\\c", false, MAPPED, "/a/b/c"},
                      NameCase{SAMPLE_RULES, "a#b#c", false, MAPPED, "/tftpboot/a@b@c"},
                      NameCase{SAMPLE_RULES, "x/../../etc", false, MAPPED,
                               "/tftpboot/x/..no../..no../etc"},
                      NameCase{SAMPLE_RULES, "ok/secret.pvt", false, MAPPED, "ok/secret.pvt"},
                      NameCase{SAMPLE_RULES, "/abs/name", false, MAPPED, "/abs/name"},
                      NameCase{SAMPLE_RULES, "keys.pvt", false, REFUSED, ""},
                      NameCase{SAMPLE_RULES, "keys.pvt", true, REFUSED, ""}));

// G and P pick a rule for reads or for writes, and 4 and 6 pick one by the client's address
// family; the client here is IPv4. "a~" refuses any name that does not match the allowed
// characters, so "UPPER" is refused while "boot" is not.
constexpr const char* STEERING = R"(
rG	^boot$		boot.read
rP	^boot$		boot.written
r4	^me$		\i
r6	^me$		six
a~	^[a-z0-9./]+$		# anything else is refused
)";

// The last two cases must end as Failed and yield no name. One is a global rule whose replacement
// contains its own match; the other is a pair of rules that turn x into y and y back into x.
INSTANTIATE_TEST_SUITE_P(Letters, RemapNames,
                         ::testing::Values(NameCase{STEERING, "boot", false, MAPPED, "boot.read"},
                                           NameCase{STEERING, "boot", true, MAPPED, "boot.written"},
                                           NameCase{STEERING, "me", false, MAPPED, "192.0.2.7"},
                                           NameCase{STEERING, "UPPER", false, REFUSED, ""},
                                           NameCase{"rg a aa\n", "banana", false, FAILED, ""},
                                           NameCase{"rs x y\nrs y x\n", "x", false, FAILED, ""}));

TEST(RemapRules, ReplacementEscapesGiveGroupsAddressAndCase) {
    const RemapOutcome outcome =
        Rules(R"(r ^(.*)-(.*)$ \x/\U\2\E_\L\1\E\ \#\\)").Apply("ABC-def", false, CLIENT4);
    ASSERT_EQ(outcome.kind, MAPPED) << outcome.strReason;
    EXPECT_EQ(outcome.strName, "C0000207/DEF_abc #\\");

    NetAddress six;
    six.bytes = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // For IPv6, \x gives all 32 hex digits and \i gives the compressed text form. The empty match
    // at ^ only inserts the prefix, so "f" stays at the end.
    EXPECT_EQ(Rules("r ^ \\x-\\i-").Apply("f", false, six).strName,
              "20010DB8000000000000000000000001-2001:db8::1-f");
}

TEST(RemapRules, CaseInsensitiveAndBracketBackslashReadAsEgrepDoes) {
    // The i flag widens only the match; the replacement goes in as written, so "PXELinux.0"
    // becomes "pxelinux.0".
    EXPECT_EQ(Rules("ri ^pxelinux pxelinux").Apply("PXELinux.0", false, CLIENT4).strName,
              "pxelinux.0");
    // Inside brackets an egrep backslash is a plain character.
    EXPECT_EQ(Rules(R"(rg [\] /)").Apply("a\\b\\c", false, CLIENT4).strName, "a/b/c");
    EXPECT_EQ(Rules("rg [[:digit:]] N").Apply("a1b22", false, CLIENT4).strName, "aNbNN");
}

TEST(RemapRules, ALineThatDoesNotParseIsNamed) {
    const struct {
        const char* pText;
        const char* pReason;
    } cases[] = {
        {"r ^a b\nx ^a\n", "line 2: unknown operation letter 'x'"},
        {"# fine\n\nr ^a b\nQ ^a\n", "line 4: unknown operation letter 'Q'"},
        {"r~ ^a b\n", "line 1: '~' cannot go with 'r'"},
        {"e\n", "line 1: an operation needs an expression"},
        {"r a b c\n", "line 1: more than three fields"},
        {"e ok\ne (unclosed\n", "line 2: the expression does not compile"},
    };
    for (const auto& c : cases) {
        std::string strError;
        EXPECT_FALSE(RemapRules::Parse(c.pText, &strError)) << c.pText;
        EXPECT_EQ(strError.rfind(c.pReason, 0), 0u) << c.pText << " gave: " << strError;
    }
}

// A rule that backtracks exponentially on a crafted name gives up instead of stalling the
// server: the name is refused as failed, and quickly.
TEST(RemapRules, ABacktrackingRuleOnACraftedNameFailsInsteadOfStalling) {
    const RemapRules rules = Rules("r ^(a+)+$ x\nr ^(.*)*b$ y\n");
    const std::string strName(500, 'a');
    const std::string strCrafted = strName + "!";
    const RemapOutcome outcome = rules.Apply(strCrafted, false, CLIENT4);
    EXPECT_EQ(outcome.kind, FAILED);
    EXPECT_EQ(outcome.nLine, 1);
    EXPECT_NE(outcome.strReason.find("too long"), std::string::npos);
    EXPECT_EQ(rules.Apply(strName, false, CLIENT4).strName, "x");
}

TEST(RemapRules, AnyByteOfANameIsMatchedAsAByte) {
    const std::string strName = "caf\xE9\xFF";
    // Only the final 0xFF byte is replaced by two apostrophes; the 0xE9 before it is left as a
    // byte, not decoded as text.
    EXPECT_EQ(Rules("rg \\xFF$ ''").Apply(strName, false, CLIENT4).strName, "caf\xE9''");
}

} // namespace
