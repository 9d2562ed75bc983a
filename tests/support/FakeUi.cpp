/*
 * Answers the program's questions from prepared queues, one for each kind of question. A call
 * first records what it was shown and adds a tag to the shared events list, which gives the order
 * across kinds; SetProgress adds none. It then takes the front answer, or a default when the queue
 * is empty, and an empty optional means the user cancelled.
 */
#include "support/FakeUi.h"

int FakeUi::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
    boxes.push_back({text, caption, style});
    events.push_back("box");
    if (boxAnswers.empty()) return IDOK;
    int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

bool FakeUi::RunLoginDialog(CLoginFields& fields) {
    loginsShown.push_back(fields);
    events.push_back("login");
    if (loginAnswers.empty()) return false;
    std::optional<CLoginFields> answer = loginAnswers.front();
    loginAnswers.pop_front();
    if (!answer) return false;
    fields = *answer;
    return true;
}

bool FakeUi::AskNumber(const std::string& prompt, int& value, int minimum, int maximum) {
    numberPrompts.push_back(prompt);
    events.push_back("number");
    if (numberAnswers.empty()) return false;
    std::optional<int> answer = numberAnswers.front();
    numberAnswers.pop_front();
    // An answer out of range is used up and acts as a cancel: with limits 1 and 10, 11 returns
    // false and leaves value alone.
    if (!answer || *answer < minimum || *answer > maximum) return false;
    value = *answer;
    return true;
}

bool FakeUi::ConfirmDeletion(CDeletionConfirmation& confirmation) {
    // Copied before the answer is applied, so the record shows what the caller proposed.
    confirmations.push_back(confirmation);
    events.push_back("confirm");
    // Unlike the other dialogs with a bool result, this one agrees by default.
    if (confirmAnswers.empty()) {
        confirmation.m_bKeepCopies = false;
        return true;
    }
    std::optional<CopyAnswer> answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    if (!answer) return false;
    confirmation.m_bKeepCopies = answer->keepCopies;
    if (!answer->folder.empty()) confirmation.m_strFolder = answer->folder;
    return true;
}

bool FakeUi::AskSavePath(const std::string& suggestedName, std::string& path) {
    savePathPrompts.push_back(suggestedName);
    events.push_back("save");
    if (savePathAnswers.empty()) return false;
    std::optional<std::string> answer = savePathAnswers.front();
    savePathAnswers.pop_front();
    if (!answer) return false;
    path = *answer;
    return true;
}

void FakeUi::SetStatusText(const std::string& text) {
    statusTexts.push_back(text);
    events.push_back("status");
    // Runs after the recording, so the hook already finds its text in statusTexts.
    if (onStatus) onStatus(text);
}

void FakeUi::BeginWaitCursor() {
    ++waitDepth;
    ++waitBegins;
    events.push_back("wait+");
}

void FakeUi::EndWaitCursor() {
    --waitDepth;
    events.push_back("wait-");
}

void FakeUi::SetProgress(int done, int total) {
    progress = {done, total};
    ++progressCalls;
}
