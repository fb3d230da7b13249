// The result of a remote statement as a cursor: the items of the
// statement's reply that describe it (contract in data_cursor.h). The
// caller's request holds the connection; these only read on in its reply.
#include <cstring>
#include <vector>

#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_pack.h"

namespace vortaq {

namespace {

// No reply item is larger than a message may be.
constexpr std::int32_t kMaxReplyItem = 256 * 1024 * 1024;

}  // namespace

void TDataCursor::UnpackResultSetInfo() {
  TCursorRequest reply(*this, TReceivedReply{});
  FRemoteID = reply.UnpackInt32();
  SetTableName(reply.UnpackText());
  FExclusive = reply.UnpackBoolean();
  FTemporary = reply.UnpackBoolean();
  FResultSet = reply.UnpackBoolean();
  FSourceTable = reply.UnpackBoolean();
}

void TDataCursor::UnpackResultSetCursorInfo() {
  TCursorRequest reply(*this, TReceivedReply{});
  // The bookmark comes in the key form of the index named after it: it
  // is taken whatever its width and checked once that index is selected.
  struct TReader {
    TCursorRequest& Reply;
    std::uint8_t* Bookmark;
    std::int32_t BookmarkWidth = -1;
  } reader{reply, FBookmarkBuffer.data()};
  ReadCursorInfo(
      [](void* Context, void* Buffer, std::int32_t Width) {
        auto& r = *static_cast<TReader*>(Context);
        if (Buffer == r.Bookmark) {
          r.BookmarkWidth = r.Reply.Unpack(Buffer, kKeyBufferSize);
        } else {
          r.Reply.UnpackFixed(Buffer, Width);
        }
      },
      &reader);
  const std::uint8_t position = reply.UnpackByte();
  if (position != kPhysicalOrderIndexPos && position >= kIndexSlots) RaiseError(VORTAQ_UNCOMPRESS);
  if (position != FIndexPos) SelectIndex(position);
  if (reader.BookmarkWidth != GetBookmarkSize()) RaiseError(VORTAQ_UNCOMPRESS);
}

void TDataCursor::UnpackResultSetFields() {
  TCursorRequest reply(*this, TReceivedReply{});
  const std::uint16_t count = reply.UnpackWord();
  if (count > kMaxFieldDefinitions) RaiseError(VORTAQ_UNCOMPRESS);
  std::vector<TFieldDefinition> fields(count);
  std::vector<TExpTokenTreePtr> trees(count);
  const std::int32_t replySize = reply.Client().ReplySize();
  const std::int32_t limit = replySize > 0 ? replySize : kMaxReplyItem;
  std::vector<std::uint8_t> packed;
  for (std::size_t i = 0; i < count; ++i) {
    TFieldDefinition& field = fields[i];
    reply.UnpackFixed(&field, kFieldDefinitionSize);
    field.ExpressionTokens = 0;
    if (field.ExpressionField == 0) continue;
    const std::int32_t size = reply.UnpackInt32();
    if (size < 0 || size > limit) RaiseError(VORTAQ_UNCOMPRESS);
    packed.resize(static_cast<std::size_t>(size));
    reply.UnpackFixed(packed.data(), size);
    TExpToken* tree = nullptr;
    UnpackExpTokenTree(packed.data(), size, tree);
    trees[i].reset(tree);
    if (RemoteEngineVersion() <= kOldExpTokenTypesVersion) DecodeExpTokenTypes(tree);
  }
  std::vector<TFieldDefinition*> pointers(std::max<std::size_t>(count, 1), nullptr);
  std::vector<TExpToken*> expressions(count, nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    pointers[i] = &fields[i];
    expressions[i] = trees[i].get();
  }
  SetFieldMapping(count, TFieldDefinitionList(pointers.data(), count), expressions);
  FRemoteFieldTrees = std::move(trees);
}

void TDataCursor::UnpackResultSetExecuteInfo() {
  FreeAllBlobs(true, true);
  DropFilter(nullptr, true);
  FFiltersInEffect = false;
  FRangeInEffect = false;
  DiscardLocalReply();
  TCursorRequest reply(*this, TReceivedReply{});
  reply.UnpackCursorInfo();
}

}  // namespace vortaq
