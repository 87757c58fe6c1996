#include "cli/stage.h"

namespace planwarden::cli {

// Placeholder until the stage evaluation is wired in.
types::Result<int> runStage(std::string_view stage_key, const std::string& policy_path,
                            const std::string& input_path, std::ostream& out) {
  (void)stage_key;
  (void)policy_path;
  (void)input_path;
  (void)out;
  return types::Unexpected(types::MakeError("not implemented yet"));
}

}  // namespace planwarden::cli
