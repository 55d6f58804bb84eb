#pragma once
// An action a widget's button runs in the widget's process. The host waits
// for perform to finish, then reloads the widget's timeline.
namespace velmora::widget {

struct IntentResult {};

class AppIntent {
 public:
  virtual ~AppIntent() = default;
  virtual IntentResult perform() = 0;
};

}  // namespace velmora::widget
