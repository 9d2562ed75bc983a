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
    if (!answer || *answer < minimum || *answer > maximum) return false;
    value = *answer;
    return true;
}

void FakeUi::SetStatusText(const std::string& text) {
    statusTexts.push_back(text);
    events.push_back("status");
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
