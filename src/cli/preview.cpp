/*
 * Refuses every preview request: sets error, returns false and writes nothing.
 */
#include "cli/preview.h"

namespace qav::cli {

bool writePreview(const std::string&, int, bool, const StampOptions&, const std::string&, std::string& error) {
  error = "this build has no frame decoder yet";
  return false;
}

}  // namespace qav::cli
