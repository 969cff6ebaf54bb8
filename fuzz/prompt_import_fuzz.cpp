// Fuzz target: the import of prompt settings (llm/prompt_store). The input is the text of
// an import file; it is written to a scratch file and imported through
// ImportPromptSettings, as the manager does after its file dialog, into the scratch board.
// Whatever was imported, the export file built afterwards must import again whole: every
// one of its sections (the eight prompts and sixteen MBTI descriptions) is recognised.
#include <cstddef>
#include <cstdint>

#include "database/database.h"
#include "fuzz_support.h"
#include "llm/default_prompts.h"
#include "llm/prompt_store.h"

using namespace chorwell;
using fuzz::Check;

namespace {

PromptStore& Store() {
  static PromptStore store(fuzz::ScratchBoard());
  static const bool tables = (store.initPromptTables(), true);
  (void)tables;
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchPath("prompts.txt");
  fuzz::WriteWholeFile(path, fuzz::AsText(data, size));
  fuzz::FixedDialogs dialogs(path);

  const auto imported = Store().ImportPromptSettings(dialogs);
  if (imported) Check(*imported == path, "import names another file", *imported);

  const std::string exported = Store().BuildExportText();
  const auto again = Store().ApplyImportText(exported);
  Check(again.has_value(), "export file does not import", again ? "" : again.error().message);
  const std::size_t sections = PromptKeys().size() + MBTITypeOrder().size();
  Check(static_cast<std::size_t>(*again) == sections, "export file imports another number of sections", exported);
  return 0;
}
