// A user port for tests: answers questions from a queue (Cancel when it runs dry) and records
// every question, information and error it was given.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "app/userport.h"

namespace tavelon::test {

class ScriptedPort : public UserPort {
 public:
  std::deque<Answer> answers;
  std::vector<std::string> questions, infos, errors;
  std::vector<Buttons> buttons;
  int listChanges = 0;

  Answer confirm(const std::string& text, Buttons b) override {
    questions.push_back(text);
    buttons.push_back(b);
    if (answers.empty()) return Answer::Cancel;
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  void inform(const std::string& text) override { infos.push_back(text); }
  void showError(const std::string& text) override { errors.push_back(text); }
  void progressStart() override {}
  void progressReady() override {}
  void pump() override {}
  void listChanged() override { ++listChanges; }
};

}  // namespace tavelon::test
