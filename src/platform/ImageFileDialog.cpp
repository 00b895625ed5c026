/*
 * Runs an external file picker as a child process and reads the chosen path from its standard
 * output. choose builds the argument list, starts the child on a pipe, drains the pipe to its end,
 * then collects the exit status and checks the answer. An accepted path is kept in _lastPath and
 * becomes the starting file of the next call.
 */
#include "platform/ImageFileDialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/Utf8.h"

extern char** environ;

namespace desktop {

namespace {

// More than any path: what goes past it is not a path.
constexpr size_t kMaxAnswer = 64 * 1024;

}  // namespace

ImageFileDialog::ImageFileDialog(std::string program) : _program(std::move(program)) {}

std::vector<std::string> ImageFileDialog::arguments(const std::string& lastPath,
                                                    unsigned long ownerWindow) {
  std::vector<std::string> arguments{
      "--file-selection",
      "--file-filter=PNG Files (*.png) | *.png",
      "--file-filter=JPG Files (*.jpg) | *.jpg",
      "--file-filter=JPEG Files (*.jpeg) | *.jpeg",
  };
  if (ownerWindow != 0) {
    arguments.push_back("--modal");
    arguments.push_back("--attach=" + std::to_string(ownerWindow));
  }
  if (!lastPath.empty()) arguments.push_back("--filename=" + lastPath);
  return arguments;
}

std::string ImageFileDialog::choose(unsigned long ownerWindow) {
  std::vector<std::string> args = arguments(_lastPath, ownerWindow);
  args.insert(args.begin(), _program);
  // The pointers refer into args, so args must not change from here until the child is started.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int output[2];
  // Close-on-exec keeps both original pipe ends out of the child's program; the copy made by
  // adddup2 is not marked, so it stays open.
  if (pipe2(output, O_CLOEXEC) != 0) {
    gale::log("ImageFileDialog: cannot make a pipe: %s", std::strerror(errno));
    return "";
  }
  // The chosen path comes on standard output; the toolkit's chatter on standard error is not
  // the game's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, _program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's copy of the write end has to go before reading, or read would never see the end
  // of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (error != 0) {
    ::close(output[0]);
    gale::log("ImageFileDialog: no file dialog (%s: %s)", _program.c_str(), std::strerror(error));
    return "";
  }

  std::string answer;
  bool tooLong = false;
  char buffer[4096];
  // An oversized answer is still read to its end, so the child cannot block on a full pipe.
  for (;;) {
    const ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (answer.size() + static_cast<size_t>(got) > kMaxAnswer)
      tooLong = true;
    else
      answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(output[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    gale::log("ImageFileDialog: the file dialog failed");
    return "";
  }
  if (WEXITSTATUS(status) == 1) return "";  // cancelled
  // One line end is dropped; a line break left after that fails the check below.
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  if (tooLong || answer.empty() || answer.find('\0') != std::string::npos ||
      answer.find('\n') != std::string::npos) {
    gale::log("ImageFileDialog: the file dialog gave no usable path");
    return "";
  }
  if (!gale::isValidUtf8(answer)) {
    gale::log("ImageFileDialog: the chosen path is not UTF-8; no file is given to the game");
    return "";
  }
  // Set only after all checks, so a cancelled or failed dialog keeps the previous path.
  _lastPath = answer;
  return answer;
}

}  // namespace desktop
