/*
 * Stands in as the message box presenter while it lives, recording each request and answering 1
 * from Show, so tests can check texts and captions without windows appearing. Nested instances
 * must be destroyed in reverse order of creation, since each puts back the presenter it replaced.
 */
#pragma once

#include "platform/messagebox.h"

#include <QStringList>
#include <vector>

// Records message boxes instead of showing them; restores the previous presenter on exit.
class RecordingMessageBox final : public platform::IMessageBoxPresenter {
public:
    RecordingMessageBox() : m_pPrevious(platform::SetMessageBoxPresenter(this)) {}
    ~RecordingMessageBox() override { platform::SetMessageBoxPresenter(m_pPrevious); }
    int Show(const platform::MessageBoxRequest& request) override {
        requests.push_back(request);
        return 1;
    }
    QStringList Texts() const {
        QStringList texts;
        for (const auto& r : requests)
            texts << r.text;
        return texts;
    }
    std::vector<platform::MessageBoxRequest> requests;

private:
    platform::IMessageBoxPresenter* m_pPrevious;
};
