#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace gale {

// Background work in queues, one per task type, each served by its own worker thread (started on
// the first task of its type): the tasks of one type run one after another, in the order they
// were queued. A task's completion runs afterwards on the main thread, handed over through
// MainThread (so whichever scheduler the director holds then); a completion whose task was queued
// before a director reset (a restart) is dropped unrun, since what it would call is gone.
//
// The pool is made and used on the main thread; only the tasks run on the workers, and they touch
// no engine object, director or scheduler.
class AsyncTaskPool {
 public:
  // The queues. The numbering crosses to script.
  enum class TaskType : int {
    TASK_IO = 0,
    TASK_NETWORK = 1,
    TASK_OTHER = 2,
    TASK_MAX_TYPE = 3,  // not a queue
  };

  static AsyncTaskPool* getInstance();
  // The pool, or null when there is none; never makes one.
  static AsyncTaskPool* existingInstance();
  // Stops every queue (as stopTasks), waits for the tasks that are running to end, joins the
  // workers and deletes the pool; the next getInstance makes a new one.
  static void destroyInstance();

  AsyncTaskPool(const AsyncTaskPool&) = delete;
  AsyncTaskPool& operator=(const AsyncTaskPool&) = delete;

  // When a completion runs on the main thread: in the director's next update, or as soon as the
  // main loop can run it (MainThread::postPromptly), for results the game is waiting on.
  enum class Completion { NEXT_UPDATE, PROMPT };

  // Queues `task` on the type's worker; once it has run, `completion` (may be empty) runs on the
  // main thread, unless the type's tasks were stopped in between. An unknown type or an empty
  // task is refused with a log line. A task that throws is logged and counts as run: its
  // completion finds whatever failure the task left (so a task's results start as failures).
  void enqueue(TaskType type, std::function<void()> task, std::function<void()> completion = {},
               Completion when = Completion::NEXT_UPDATE);
  // Drops the type's queued tasks, and the completions (not yet run) of every task queued so far,
  // the one running now included; that task itself runs to its end. Later tasks run as usual.
  // An unknown type is refused with a log line.
  void stopTasks(TaskType type);

  // Tasks of the type queued and not yet started (for tests and diagnostics).
  std::size_t queuedTasks(TaskType type) const;

 private:
  struct Queue;
  AsyncTaskPool();
  ~AsyncTaskPool();

  static bool validType(TaskType type, const char* caller);

  std::unique_ptr<Queue> _queues[static_cast<int>(TaskType::TASK_MAX_TYPE)];
};

}  // namespace gale
