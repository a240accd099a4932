#pragma once
// Removing a folder the web engine has used. The engine's helper processes
// (the network process above all) keep files open in it, and delete files of
// their own such as a cookie database's journal, for a while after the views
// and the data manager are gone.

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace test_support {

// Whether any process this user can see has a file open below folder.
inline bool folder_in_use(const std::filesystem::path& folder) {
  const std::string prefix = std::filesystem::absolute(folder).lexically_normal().string() + "/";
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  bool used = false;
  while (!used) {
    const dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    const std::string_view pid = process->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::error_code error;
    for (std::filesystem::directory_iterator fd("/proc/" + std::string(pid) + "/fd", error), end;
         !error && fd != end; fd.increment(error)) {
      const auto target = std::filesystem::read_symlink(fd->path(), error);
      if (!error && target.string().starts_with(prefix)) {
        used = true;
        break;
      }
    }
  }
  ::closedir(processes);
  return used;
}

// Removes the tree at folder. A file that vanishes during the removal
// (deleted by its owner) is no fault: the removal is repeated until the tree
// is gone. Returns the error that kept it in place once the time is up.
inline std::error_code remove_tree(const std::filesystem::path& folder,
                                   std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::error_code probe;
    if (!std::filesystem::exists(folder, probe) && !probe) return {};
    if (std::chrono::steady_clock::now() > deadline) {
      return error ? error : std::make_error_code(std::errc::directory_not_empty);
    }
    if (error != std::errc::no_such_file_or_directory)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace test_support
