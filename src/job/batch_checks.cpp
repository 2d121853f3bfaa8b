// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/batch_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "job/batch.h"
#include "settings/option_checks.h"

namespace qav {

namespace {

// Gathers the faults in a batch's settings as finished message lines, without looking at an input
// file. The folder is tested first, then the name template, then the custom places. A failed check
// does not stop the later ones, so one call reports them together. The folder test touches the
// disk: it briefly makes a file there.
std::string folderProblem(const std::string& folder, const char* reason) {
  return "The output folder " + folder + " cannot be written: " + reason;
}

}  // namespace

std::string outputFolderProblem(const std::string& folder) {
  if (folder.empty()) return {};
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return folderProblem(folder, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return folderProblem(folder, std::strerror(ENOTDIR));
  std::string probe = folder;
  if (probe.back() != '/') probe += '/';
  probe += ".qav-write-test-XXXXXX";
  // mkstemp writes the name it chose over the X's in probe, so the unlink below removes exactly
  // the file made here and no existing file is touched.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return folderProblem(folder, std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::vector<std::string> batchSettingProblems(const StampOptions& options) {
  std::vector<std::string> problems;
  if (std::string folder = outputFolderProblem(options.outputFolder); !folder.empty()) problems.push_back(folder);
  std::string error;
  if (!options.nameTemplate.empty() && !checkNameTemplate(options.nameTemplate, error)) {
    problems.push_back("The output name: " + error);
  }
  if (options.position == StampPosition::Custom) {
    struct Place {
      bool stamped;
      const char* text;
      uint32_t x, y;
    };
    const Place places[] = {{options.stampDate != 0, "date", options.dateX, options.dateY},
                            {options.stampTime != 0, "time", options.timeX, options.timeY}};
    for (const Place& place : places) {
      // Coordinates of a date or time that is not stamped cannot block the batch.
      if (!place.stamped) continue;
      const OptionCheck check = checkCustomPlace(place.text, place.x, place.y);
      if (!check.ok) problems.push_back(check.message);
    }
  }
  return problems;
}

}  // namespace qav
