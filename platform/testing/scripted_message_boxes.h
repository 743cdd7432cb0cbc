// The scripted form of message boxes for tests: answers are given before, and
// every box shown is kept for the test to read. Installed for the object's
// life.
#pragma once

#include <deque>
#include <vector>

#include "platform/message_box.h"

namespace plat::testing {

class scripted_message_boxes : public message_box_host {
 public:
  scripted_message_boxes() { set_message_box_host(this); }
  ~scripted_message_boxes() override { set_message_box_host(nullptr); }
  scripted_message_boxes(const scripted_message_boxes&) = delete;
  scripted_message_boxes& operator=(const scripted_message_boxes&) = delete;

  // The next boxes get these answers in turn; a box with no answer left
  // gets its default button.
  void answer(int button) { answers_.push_back(button); }
  const std::vector<message_box_request>& shown() const { return shown_; }

  int show(const message_box_request& request) override {
    shown_.push_back(request);
    if (answers_.empty()) return default_answer(request.style);
    const int button = answers_.front();
    answers_.pop_front();
    return button;
  }

 private:
  std::deque<int> answers_;
  std::vector<message_box_request> shown_;
};

}  // namespace plat::testing
