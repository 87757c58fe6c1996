#include "parser/json.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "files/read_file.h"
#include "parser/reader.h"
#include "types/app_error.h"
#include "types/debug.h"

namespace planwarden::parser {

namespace {

types::Unexpected outOfMemory() {
  types::Error cause = types::MakeError(std::error_code(ENOMEM, std::system_category()).message());
  return types::Unexpected(types::NewSystemError(types::ErrorId::kInputFileRead, cause));
}

}  // namespace

types::Result<DocumentPtr> Document::decode(Bytes bytes) {
  if (bytes.size == 0) return types::Unexpected(types::NewAppError(types::ErrorId::kInputEmpty));
  try {
    std::shared_ptr<Document> doc(new Document(std::move(bytes)));
    if (!decodeJSON(doc->bytes_.data.get(), doc->bytes_.size, doc->arena_, doc->root_)) {
      return types::Unexpected(types::NewAppError(types::ErrorId::kInputParse));
    }
    if (doc->root_.IsNothing()) {
      return types::Unexpected(types::NewAppError(types::ErrorId::kInputInvalid));
    }
    return DocumentPtr(std::move(doc));
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}

types::Result<DocumentPtr> ParseJSON(std::string_view path) {
  types::DebugLog({"Parsing JSON file:", path});
  types::Result<Bytes> bytes = files::ReadFileOrStandardInput(path, kPadding);
  if (!bytes) {
    return types::Unexpected(types::NewSystemError(types::ErrorId::kInputFileRead, bytes.error()));
  }
  types::Result<DocumentPtr> doc = Document::decode(std::move(*bytes));
  if (doc) types::DebugLog({"Successfully parsed JSON file"});
  return doc;
}

types::Result<DocumentPtr> ParseJSONBytes(std::string_view json) {
  Bytes bytes = files::Allocate(json.size(), kPadding);
  if (!bytes.data) return outOfMemory();
  if (!json.empty()) std::memcpy(bytes.data.get(), json.data(), json.size());
  std::memset(bytes.data.get() + json.size(), 0, kPadding);
  return Document::decode(std::move(bytes));
}

}  // namespace planwarden::parser
