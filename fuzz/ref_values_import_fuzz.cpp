// Fuzz target: the import of generation reference values (services/character_ref_values,
// services/reference_values). The input is the text of an import file; it is written to a
// scratch file and imported through ImportReferenceValues into the scratch board. Then
// the lists as the character manager reads them hold no empty item and no line break, and
// the export file built from them must import again.
#include <cstddef>
#include <cstdint>

#include "database/database.h"
#include "fuzz_support.h"
#include "services/character_service.h"
#include "services/reference_values.h"

using namespace chorwell;
using fuzz::Check;

namespace {

CharacterService& Service() {
  static CharacterService service(fuzz::ScratchBoard());
  return service;
}

void CheckItems(const std::string& key, const std::string& stored) {
  for (const std::string& item : ParseRefOverride(stored)) {
    Check(!item.empty(), "empty reference item", key);
    Check(item.find('\n') == std::string::npos, "reference item holds a line break", item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string importPath = fuzz::ScratchPath("import.txt");
  static const std::string exportPath = fuzz::ScratchPath("export.txt");
  fuzz::WriteWholeFile(importPath, fuzz::AsText(data, size));
  fuzz::FixedDialogs importDialogs(importPath);
  const auto imported = Service().ImportReferenceValues(importDialogs);
  if (imported) Check(*imported == importPath, "import names another file", *imported);

  for (const auto& [key, stored] : Service().GetCharacterRefValues()) CheckItems(key, stored);

  fuzz::FixedDialogs exportDialogs(exportPath);
  const auto exported = Service().ExportReferenceValues(exportDialogs);
  Check(exported.has_value(), "export failed", exported ? "" : exported.error().message);
  fuzz::FixedDialogs reimportDialogs(exportPath);
  const auto again = Service().ImportReferenceValues(reimportDialogs);
  Check(again.has_value(), "export file does not import", again ? "" : again.error().message);
  return 0;
}
