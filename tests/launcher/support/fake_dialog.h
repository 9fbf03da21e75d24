// A desktop dialog program that answers for the player: installed for a scope, it records every
// argument list the pickers run and answers with the queued exit codes and paths.
#pragma once

#include <deque>
#include <string>
#include <vector>

struct FakeDialogAnswer {
    int code;           // 0 chosen, 1 cancelled, other: the program failed
    std::string out;    // what it prints
};

struct FakeDialog {
    FakeDialog();
    ~FakeDialog();
    bool display = true;
    bool zenity = true;
    std::deque<FakeDialogAnswer> answers;    // none left: cancelled
    std::vector<std::vector<std::string>> runs;
    void answer(const std::string& path) { answers.push_back({0, path + "\n"}); }
    void cancel() { answers.push_back({1, ""}); }
    // The runs that showed the warning box, and those that showed a chooser.
    int warnings() const;
    int choosers() const;
    // The "--title=" of the last run, or "".
    std::string last_title() const;
};
