#include "parser/json.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "parser/json_error.h"
#include "parser/json_input.h"
#include "parser/json_reader.h"
#include "parser/json_split.h"
#include "sync/cpus.h"
#include "types/app_error.h"
#include "types/debug.h"

namespace planwarden::parser {

namespace {

// Documents from this size on are decoded on two threads when the process
// may use two CPUs (its affinity mask and cgroup CPU quota both allow them).
constexpr uint64_t kSplitFrom = uint64_t{4} << 20;

types::Unexpected outOfMemory() {
  types::Error cause = types::MakeError(std::error_code(ENOMEM, std::system_category()).message());
  return types::Unexpected(types::NewSystemError(types::ErrorId::kInputFileRead, cause));
}

types::Unexpected readError(const types::Error& cause) {
  return types::Unexpected(types::NewSystemError(types::ErrorId::kInputFileRead, cause));
}

// Values take about as many bytes as the text they come from: keys and
// repeated texts are kept once, structure takes 8 bytes for every entry.
size_t arenaEstimate(uint64_t text_bytes) { return static_cast<size_t>(text_bytes); }

}  // namespace

size_t Document::ArenaBytes() const {
  return arena_.bytes_filled() + (helper_arena_ ? helper_arena_->bytes_filled() : 0);
}

types::Result<DocumentPtr> ParseJSONFrom(const Source& source, const ReadOptions& options) {
  const uint64_t size = source.Size();
  // The whole of a small file at once; a stream's size is not known.
  const size_t window_bytes =
      size == 0 ? std::max<size_t>(options.window_bytes, 1)
                : static_cast<size_t>(std::min<uint64_t>(
                      std::max<uint64_t>(size + 1, 64), std::max<size_t>(options.window_bytes, 1)));
  Window in(source, 0, window_bytes);
  std::shared_ptr<Document> doc;
  std::unique_ptr<SplitHelper> helper;
  try {
    in.Fill();
    if (in.error()) return readError(*in.error());
    if (in.begin() == in.end()) {
      return types::Unexpected(types::NewAppError(types::ErrorId::kInputEmpty));
    }
    doc.reset(new Document());
    std::optional<uint64_t> split;
    if (options.split_target && source.Seekable()) {
      split = FindSplit(source, *options.split_target);
    } else if (source.Seekable() && size >= kSplitFrom && sync::UsableCpus() >= 2) {
      split = FindSplit(source, size / 2);
    }
    if (split) {
      helper = std::make_unique<SplitHelper>(source, *split, options.window_bytes,
                                             arenaEstimate(size - *split));
      if (!helper->Start()) helper.reset();
    }
    doc->arena_.Reserve(arenaEstimate(helper ? *split : size));
    Reader reader(in, doc->arena_);
    if (helper) reader.SplitAt(*split, helper.get());
    if (reader.Run() != Status::kOk) {
      if (helper) helper->Stop();
      // Said before the drain, while the window holds the bytes in question.
      types::Error why =
          in.error() ? types::Error() : DescribeFailure(in, source, reader.failure());
      in.Drain();
      if (in.error()) return readError(*in.error());
      return types::Unexpected(types::NewAppError(types::ErrorId::kInputParse, std::move(why)));
    }
    if (in.error()) return readError(*in.error());
    doc->root_ = reader.Root();
    if (!reader.TookOver()) helper.reset();
  } catch (const std::bad_alloc&) {
    if (helper) helper->Stop();
    in.Drain();
    if (in.error()) return readError(*in.error());
    return outOfMemory();
  }
  doc->source_bytes_ = in.Offset(in.end());
  if (helper) {
    doc->source_bytes_ = helper->EndOffset();
    doc->helper_arena_ = helper->TakeArena();
  }
  if (doc->root_.IsNothing()) {
    return types::Unexpected(types::NewAppError(types::ErrorId::kInputInvalid));
  }
  return DocumentPtr(std::move(doc));
}

types::Result<DocumentPtr> ParseJSON(std::string_view path) {
  types::DebugLog({"Parsing JSON file:", path});
  types::Result<files::InputFile> file = files::InputFile::Open(path);
  if (!file) return readError(file.error());
  FileSource source(std::move(*file));
  types::Result<DocumentPtr> doc = ParseJSONFrom(source, ReadOptions());
  if (doc) types::DebugLog({"Successfully parsed JSON file"});
  return doc;
}

types::Result<DocumentPtr> ParseJSONBytes(std::string_view json) {
  MemorySource source(json);
  return ParseJSONFrom(source, ReadOptions());
}

}  // namespace planwarden::parser
