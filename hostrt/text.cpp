// The host runtime's text buffers and the text editor dialog, with the
// validator the dialog calls on the text being edited.
#include <cstring>

#include "hostrt/runtime.h"

namespace hostrt {

namespace {

// The validator must leave the selection and reserved arguments alone;
// values it cannot give show that it did not.
constexpr int32_t kSelectionSentinel = 0x5E15E1;
constexpr uint32_t kReservedSentinel = 0xA11CE5u;

// Holds private copies of the text, title and URL, so edits made through SetText stay in mText.
// The plug-in's buffer changes after the script accepts, when SvcRunTextEditorDialog copies Text()
// back.
class EditorSessionImpl final : public EditorSession {
 public:
  EditorSessionImpl(HostImpl& host, std::string text, std::string title, std::string url,
                    TextValidateProc validate, void* context)
      : mHost(host),
        mText(std::move(text)),
        mTitle(std::move(title)),
        mUrl(std::move(url)),
        mValidate(validate),
        mContext(context) {}
  std::string Text() const override { return mText; }
  void SetText(const std::string& text) override { mText = text; }
  std::string Title() const override { return mTitle; }
  std::string HelpURL() const override { return mUrl; }
  bool Validate(std::string& message, int32_t capacity) override;

 private:
  HostImpl& mHost;
  std::string mText, mTitle, mUrl;
  TextValidateProc mValidate;
  void* mContext;
};

// Runs the plug-in's validator on the current mText and returns whether its verdict was non-zero.
// Broken rules are reported as faults and do not change that verdict; `message` comes back empty
// unless the validator left a NUL within the capacity.
bool EditorSessionImpl::Validate(std::string& message, int32_t capacity) {
  message.clear();
  if (mValidate == nullptr) {
    mHost.Fault("RunTextEditorDialog: no validation procedure to call");
    return false;
  }
  // The host hands the validator a buffer of its own holding the text being
  // edited, exactly as long as the text.
  TextBufferRef buffer = mHost.NewBuffer(mText.size());
  // NewBuffer has just inserted this entry, so the lookup finds it and creates nothing.
  TextBuffer& record = mHost.mTextBuffers[reinterpret_cast<uintptr_t>(buffer)];
  std::memcpy(record.mBytes->Data(), mText.data(), mText.size());

  // A zero or negative capacity gives an area of zero bytes, while the validator still receives
  // the capacity as the caller gave it. A validator that ignores it writes outside the area, which
  // the Intact() check below is there to catch.
  const size_t size = capacity > 0 ? static_cast<size_t>(capacity) : 0;
  std::unique_ptr<HostBytes> text = mHost.mChecks.NewBytes(size, BytesUse::kForPlugin);
  int32_t selStart = kSelectionSentinel, selEnd = kSelectionSentinel;
  uint32_t reserved = kReservedSentinel;
  uint8_t verdict = 0;
  {
    // The inner scope ends the PluginCall as soon as the validator returns, before its results are
    // examined.
    PluginCall call(mHost, "ValidateFirmataSpec");
    verdict = mValidate(buffer, &selStart, &selEnd, reinterpret_cast<char*>(text->Data()), capacity,
                        mContext, &reserved);
  }
  if (!text->Intact()) mHost.Fault("validator wrote past the message capacity");
  if (selStart != kSelectionSentinel || selEnd != kSelectionSentinel ||
      reserved != kReservedSentinel)
    mHost.Fault("validator wrote through the selection or reserved pointers");
  // The search stops at the capacity, so an unterminated message is not read past its end. With a
  // size of 0 nothing is found and `message` stays empty.
  const void* nul = std::memchr(text->Data(), 0, size);
  if (nul != nullptr) {
    // The length is the distance to the first NUL: the bytes "bad" and a NUL in an area of 8 give
    // a message of 3 characters.
    message.assign(reinterpret_cast<const char*>(text->Data()),
                   static_cast<size_t>(static_cast<const uint8_t*>(nul) - text->Data()));
  } else if (verdict == 0 && size > 0) {
    // Only a refusal has to explain itself; an accepting verdict may leave the area without a
    // terminator. A capacity of 0 leaves no room for a message, so it is excused too.
    mHost.Fault("validator refused the text without a NUL-terminated message");
  }
  // Disposal also checks the buffer, so a validator that leaves it locked or writes past its end
  // is reported here.
  mHost.DisposeBuffer(buffer);
  return verdict != 0;
}

// The script plays the user: it gets the session, may edit and validate, and returns whether to
// accept. The result is 1 when the edited text was stored in the plug-in's buffer and 0 otherwise,
// with the buffer's text left as it was.
uint8_t SvcRunTextEditorDialog(OrvelloParameters* ip, ActorRef ref, TextBufferRef text,
                               const char* title, TextValidateProc validate, void* context, int32_t,
                               const char* helpURL, int32_t, void*) {
  HostImpl& host = Checked(ip, "RunTextEditorDialog");
  ActorImpl* actor = host.FindActor(ref);
  TextBuffer* buffer = host.FindTextBuffer(text, "RunTextEditorDialog");
  // FindTextBuffer has already reported a bad buffer, so this branch adds a fault for the actor
  // alone.
  if (actor == nullptr || buffer == nullptr) {
    if (actor == nullptr) host.Fault("RunTextEditorDialog: unknown actor reference");
    return 0;
  }
  if (buffer->mLocks != 0) host.Fault("RunTextEditorDialog: text buffer still locked");
  // The host reads both texts; a null one would crash it.
  if (title == nullptr) host.Fault("RunTextEditorDialog: null title");
  // Null strings and a leftover lock are reported but do not stop the dialog; the session gets an
  // empty string in place of a null one.
  if (helpURL == nullptr) host.Fault("RunTextEditorDialog: null help URL");
  // Both a missing script and an empty callable are refused, since calling either would fail.
  if (host.mScript == nullptr || !*host.mScript) {
    host.Fault("RunTextEditorDialog: dialog opened outside a double-click");
    return 0;
  }
  EditorSessionImpl session(
      host,
      std::string(reinterpret_cast<const char*>(buffer->mBytes->Data()), buffer->mBytes->Size()),
      title != nullptr ? title : "", helpURL != nullptr ? helpURL : "", validate, context);
  if (!(*host.mScript)(session)) return 0;
  // Accepting: the dialog's buffer now holds exactly the edited text. Look the
  // buffer up again: validation may have made and disposed of others.
  buffer = host.FindTextBuffer(text, "RunTextEditorDialog");
  if (buffer == nullptr) return 0;
  std::string edited = session.Text();
  // The bytes are replaced as a whole, so the buffer takes the length of the edited text under the
  // same handle. An address obtained from an earlier lock no longer belongs to this buffer.
  buffer->mBytes = host.BytesOf(edited, BytesUse::kTextBuffer);
  return 1;
}

// A size above mMaxAllocation returns null without a fault, as an ordinary allocation failure the
// plug-in has to handle. A size equal to the limit is still granted.
TextBufferRef SvcNewTextBuffer(OrvelloParameters* ip, uint32_t size, int32_t) {
  HostImpl& host = Checked(ip, "NewTextBuffer");
  if (size > host.mOptions.mMaxAllocation) return nullptr;
  return host.NewBuffer(size);
}

void SvcDisposeTextBuffer(OrvelloParameters* ip, TextBufferRef text) {
  HostImpl& host = Checked(ip, "DisposeTextBuffer");
  host.DisposeBuffer(text);
}

// An unknown handle gives 0, the same as an empty buffer; the fault from FindTextBuffer tells them
// apart.
uint32_t SvcGetTextBufferSize(OrvelloParameters* ip, TextBufferRef text) {
  HostImpl& host = Checked(ip, "GetTextBufferSize");
  TextBuffer* buffer = host.FindTextBuffer(text, "GetTextBufferSize");
  return buffer != nullptr ? static_cast<uint32_t>(buffer->mBytes->Size()) : 0;
}

// Locks nest: each call adds one to mLocks and needs its own unlock. The count keeps
// SvcUnlockTextBuffer from moving the bytes while an address is in use.
char* SvcLockTextBuffer(OrvelloParameters* ip, TextBufferRef text) {
  HostImpl& host = Checked(ip, "LockTextBuffer");
  TextBuffer* buffer = host.FindTextBuffer(text, "LockTextBuffer");
  if (buffer == nullptr) return nullptr;
  ++buffer->mLocks;
  return reinterpret_cast<char*>(buffer->mBytes->Data());
}

void SvcUnlockTextBuffer(OrvelloParameters* ip, TextBufferRef text) {
  HostImpl& host = Checked(ip, "UnlockTextBuffer");
  TextBuffer* buffer = host.FindTextBuffer(text, "UnlockTextBuffer");
  if (buffer == nullptr) return;
  // Stopping here keeps an unmatched unlock from taking the count below zero.
  if (buffer->mLocks == 0) {
    host.Fault("UnlockTextBuffer: buffer not locked");
    return;
  }
  --buffer->mLocks;
  if (!buffer->mBytes->Intact()) host.Fault("text buffer written past its end");
  // After two locks, the first unlock leaves the count at 1 and returns here; the second reaches 0
  // and may move the bytes.
  if (buffer->mLocks != 0 || !host.mChecks.MovesUnlockedText()) return;
  const size_t size = buffer->mBytes->Size();
  // Moving the text to new bytes means an address kept after the last unlock no longer points at
  // the buffer's contents, which exposes a plug-in that goes on using it.
  std::unique_ptr<HostBytes> moved = host.mChecks.NewBytes(size, BytesUse::kTextBuffer);
  std::memcpy(moved->Data(), buffer->mBytes->Data(), size);
  // After the swap `moved` owns the old bytes, and those are what gets retired.
  std::swap(moved, buffer->mBytes);
  host.mChecks.RetireBytes(std::move(moved));
}

}  // namespace

// Copies exactly text.size() bytes. No terminator is copied, so a reader has to go by the length.
std::unique_ptr<HostBytes> HostImpl::BytesOf(const std::string& text, BytesUse use) {
  std::unique_ptr<HostBytes> bytes = mChecks.NewBytes(text.size(), use);
  std::memcpy(bytes->Data(), text.data(), text.size());
  return bytes;
}

// Turns a handle into its record, or reports a fault under the service's name and returns null.
// Handles only grow, so a missing one between the first handle and mNextTextBuffer must have been
// disposed, while one outside that range was never issued.
TextBuffer* HostImpl::FindTextBuffer(TextBufferRef ref, const char* service) {
  const uintptr_t handle = reinterpret_cast<uintptr_t>(ref);
  auto it = mTextBuffers.find(handle);
  if (it != mTextBuffers.end()) return &it->second;
  Fault(std::string(service) + (handle >= kFirstTextBufferHandle && handle < mNextTextBuffer
                                    ? ": text buffer already disposed"
                                    : ": unknown text buffer"));
  return nullptr;
}

// The returned reference is a key into mTextBuffers in the guise of a pointer. It must not be
// dereferenced; the text is reached through a lock.
TextBufferRef HostImpl::NewBuffer(size_t size) {
  uintptr_t handle = mNextTextBuffer;
  mNextTextBuffer += kHandleStep;
  TextBuffer& buffer = mTextBuffers[handle];
  buffer.mBytes = mChecks.NewBytes(size, BytesUse::kTextBuffer);
  return reinterpret_cast<TextBufferRef>(handle);
}

// A buffer that is still locked or was overrun is reported and then disposed all the same, so its
// handle is invalid afterwards in either case.
void HostImpl::DisposeBuffer(TextBufferRef ref) {
  TextBuffer* buffer = FindTextBuffer(ref, "DisposeTextBuffer");
  if (buffer == nullptr) return;
  if (buffer->mLocks != 0) Fault("DisposeTextBuffer: buffer still locked");
  if (!buffer->mBytes->Intact()) Fault("text buffer written past its end");
  // Ownership of the bytes passes to mChecks before the record is erased, so erasing the record
  // does not free them.
  mChecks.RetireBytes(std::move(buffer->mBytes));
  mTextBuffers.erase(reinterpret_cast<uintptr_t>(ref));
}

void AddTextServices(HostCallbacks& table) {
  table.RunTextEditorDialog = SvcRunTextEditorDialog;
  table.NewTextBuffer = SvcNewTextBuffer;
  table.DisposeTextBuffer = SvcDisposeTextBuffer;
  table.GetTextBufferSize = SvcGetTextBufferSize;
  table.LockTextBuffer = SvcLockTextBuffer;
  table.UnlockTextBuffer = SvcUnlockTextBuffer;
}

}  // namespace hostrt
