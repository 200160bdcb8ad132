// One QApplication for the whole test program, and a way to answer a modal
// box or dialog as a person would: wait until it is the active modal widget,
// look at it, press a button.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "common/qt/qt_text.h"
#include "common/testing/modal.h"
#include "volmar/texts/texts.h"
#include "volmar/ui/dialogs/translated_dialog.h"

namespace volmar::qt::testing {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "volmar_dialogs_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};

// What a person saw in the boxes they answered.
struct Seen {
  std::vector<std::string> texts;
  std::vector<std::string> titles;
};

using common::testing::WhenModal;

// Answers the next message box with the given button, keeping its text.
inline void AnswerBox(Seen& seen, QMessageBox::StandardButton button, QWidget* exceptFor = nullptr) {
  WhenModal(
      [&seen, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return;
        seen.texts.push_back(common::FromQString(box->text()));
        seen.titles.push_back(common::FromQString(box->windowTitle()));
        if (QAbstractButton* b = box->button(button)) b->click();
      },
      exceptFor);
}

// Answers every message box that shows while it lives, as a person would:
// questions from the queue (No when it is empty), notices with OK.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      seen.texts.push_back(common::FromQString(box->text()));
      seen.titles.push_back(common::FromQString(box->windowTitle()));
      QMessageBox::StandardButton answer = QMessageBox::Ok;
      if (box->button(QMessageBox::Yes) != nullptr) {
        answer = QMessageBox::No;
        if (!answers.empty()) {
          answer = answers.front();
          answers.erase(answers.begin());
        }
      }
      if (QAbstractButton* button = box->button(answer)) button->click();
    });
    timer_.start();
  }
  std::vector<QMessageBox::StandardButton> answers;
  Seen seen;

 private:
  QTimer timer_;
};

template <typename W>
W* Find(QWidget* parent, int id) {
  return parent->findChild<W*>(ControlName(id));
}

}  // namespace volmar::qt::testing
