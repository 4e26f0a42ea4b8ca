// The host runtime's values and properties: string values, output values,
// and the dynamic properties an actor adds, renames and removes.
#include "hostrt/runtime.h"

namespace hostrt {

// Takes a caller's value into host storage: `to` gets the tag and number, `text` the characters
// behind a string. A null `from` leaves both untouched, but a later refusal has already
// overwritten them, so callers here pass locals and store the result only after true.
bool HostImpl::CopyValue(const char* service, const Value* from, Value& to, std::string& text) {
  if (from == nullptr) {
    Fault(std::string(service) + ": null value");
    return false;
  }
  to = *from;
  text.clear();
  if (from->mType == kValueTypeString) {
    // The string reference is only a key into mStrings and is not dereferenced, so a stale or
    // foreign one finds no entry instead of reading freed memory.
    auto it = mStrings.find(reinterpret_cast<uintptr_t>(from->mValue.mString));
    if (it == mStrings.end()) {
      Fault(std::string(service) + ": string value not made by MakeStringValue or released");
      return false;
    }
    text = it->second;
    to.mValue.mString = nullptr;  // the host keeps its own copy, not the caller's string
  } else if (from->mType != kValueTypeBoolean && from->mType != kValueTypeInteger) {
    Fault(std::string(service) + ": value of unknown type " + std::to_string(from->mType));
    return false;
  } else if (from->mType == kValueTypeBoolean && from->mValue.mInteger != 0 &&
             from->mValue.mInteger != 1) {
    // A boolean is 0 or 1; anything else is an integer in the wrong tag.
    Fault(std::string(service) + ": boolean value holding " +
          std::to_string(from->mValue.mInteger));
    return false;
  }
  return true;
}

namespace {

OrvyErr SvcSetOutputValue(OrvelloParameters* ip, ActorRef ref, int32_t output, const Value* value) {
  HostImpl& host = Checked(ip, "SetOutputValue");
  ActorImpl* actor = host.FindActor(ref);
  if (actor == nullptr) {
    host.Fault("SetOutputValue: unknown actor reference");
    return kOrvyErrBadArgument;
  }
  // Outputs count from 1: with three of them, 3 reaches mOutputs[2], while 0 and 4 are refused.
  // The `< 1` test is what stops 0, which would pass the size comparison and then index before the
  // start.
  if (output < 1 || static_cast<size_t>(output) > actor->mOutputs.size()) {
    host.Fault("SetOutputValue: the actor has no output " + std::to_string(output));
    return kOrvyErrBadIndex;
  }
  // Copying into locals first keeps the stored output as it was when the value is refused.
  Value copy{};
  std::string text;
  if (!host.CopyValue("SetOutputValue", value, copy, text)) return kOrvyErrBadArgument;
  Property& p = actor->mOutputs[static_cast<size_t>(output - 1)];
  p.mCurrent = copy;
  p.mCurrentText = text;
  if (host.mOutputListener) {
    // The change holds copies and `p` is not used after this point, so a listener that leads the
    // plug-in to add or remove outputs cannot pull the data from under this call. A string travels
    // in the text with 0 as its integer; the other types travel with empty text.
    const OutputChange change{output, copy.mType,
                              copy.mType == kValueTypeString ? 0 : copy.mValue.mInteger, text};
    host.mOutputListener(*actor, change);
  }
  return kOrvyNoError;
}

// Appends to the end of the list, so the new property's number is the new list size: after four
// existing ones it is 5. The unnamed parameters are accepted and ignored.
OrvyErr SvcAddProperty(OrvelloParameters* ip, ActorRef ref, uint8_t kind, OrvyFourCC id, int32_t,
                       const char* name, int32_t, uint32_t typeCode, int32_t, int32_t,
                       const Value* minimum, const Value* maximum, const Value* initial, int32_t,
                       int32_t, int32_t) {
  HostImpl& host = Checked(ip, "AddProperty");
  ActorImpl* actor = host.FindActor(ref);
  if (actor == nullptr) {
    host.Fault("AddProperty: unknown actor reference");
    return kOrvyErrBadArgument;
  }
  std::vector<Property>* list = actor->PropertiesOf(kind);
  // An unknown kind is answered by status alone, without a report to the Checks.
  if (list == nullptr) return kOrvyErrBadKind;
  if (name == nullptr) {
    host.Fault("AddProperty: null name");
    return kOrvyErrBadArgument;
  }
  Property p;
  p.mId = id;
  p.mName = name;
  p.mTypeCode = typeCode;
  // The text of a string minimum or maximum is dropped; the initial value's text goes straight
  // into mCurrentText, because the property starts out at that value.
  std::string ignored;
  if (!host.CopyValue("AddProperty minimum", minimum, p.mMin, ignored) ||
      !host.CopyValue("AddProperty maximum", maximum, p.mMax, ignored) ||
      !host.CopyValue("AddProperty initial", initial, p.mInit, p.mCurrentText))
    return kOrvyErrBadArgument;
  p.mCurrent = p.mInit;
  // Growing the vector may move its elements, so a Property pointer or reference taken earlier
  // must not be used afterwards.
  list->push_back(p);
  return kOrvyNoError;
}

// The property `number` of `kind`, or null with the status to return.
Property* FindProperty(HostImpl& host, const char* service, ActorRef ref, uint8_t kind,
                       int32_t number, OrvyErr& status, size_t* fixedCount = nullptr,
                       std::vector<Property>** owner = nullptr) {
  ActorImpl* actor = host.FindActor(ref);
  status = kOrvyNoError;
  if (actor == nullptr) {
    host.Fault(std::string(service) + ": unknown actor reference");
    status = kOrvyErrBadArgument;
    return nullptr;
  }
  std::vector<Property>* list = actor->PropertiesOf(kind);
  if (list == nullptr) {
    status = kOrvyErrBadKind;
    return nullptr;
  }
  // A number out of range gets a status but no fault, unlike the unknown actor above.
  if (number < 1 || static_cast<size_t>(number) > list->size()) {
    status = kOrvyErrBadIndex;
    return nullptr;
  }
  // The optional results are filled only on success; a caller must look at the returned pointer
  // before using them.
  if (owner != nullptr) *owner = list;
  if (fixedCount != nullptr)
    *fixedCount = kind == kPropertyKindInput ? host.mFixedInputs.size() : host.mFixedOutputs.size();
  // Points into the actor's vector, so it holds only until a property of this kind is added or
  // removed.
  return &(*list)[static_cast<size_t>(number - 1)];
}

OrvyErr SvcRemoveProperty(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t number) {
  HostImpl& host = Checked(ip, "RemoveProperty");
  OrvyErr status = 0;
  size_t fixed = 0;
  std::vector<Property>* list = nullptr;
  if (FindProperty(host, "RemoveProperty", ref, kind, number, status, &fixed, &list) == nullptr ||
      list == nullptr)
    return status;
  // Fixed properties come first in the list. With three fixed and five in all, only 4 and 5 can be
  // removed.
  if (static_cast<size_t>(number) <= fixed) {
    // The fixed properties come from the definition text; removing one would
    // renumber every dynamic property the plug-in counts on.
    host.Fault("RemoveProperty: fixed property " + std::to_string(number) + " of kind " +
               std::to_string(kind));
    return kOrvyErrBadIndex;
  }
  // Later properties move down one place: after 4 is removed, the former 5 answers to 4.
  list->erase(list->begin() + (number - 1));
  return kOrvyNoError;
}

// Counts fixed and dynamic properties together; on an error `*count` is left unwritten.
OrvyErr SvcGetPropertyCount(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t* count) {
  HostImpl& host = Checked(ip, "GetPropertyCount");
  if (count == nullptr) {
    host.Fault("GetPropertyCount: null count");
    return kOrvyErrBadArgument;
  }
  ActorImpl* actor = host.FindActor(ref);
  if (actor == nullptr) {
    host.Fault("GetPropertyCount: unknown actor reference");
    return kOrvyErrBadArgument;
  }
  std::vector<Property>* list = actor->PropertiesOf(kind);
  if (list == nullptr) return kOrvyErrBadKind;
  *count = static_cast<int32_t>(list->size());
  return kOrvyNoError;
}

// Works on fixed and dynamic properties alike. The current value stays as it is, even outside the
// new limits: a current 50 remains 50 under a new maximum of 10.
OrvyErr SvcSetPropertyLimits(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t number,
                             const Value* minimum, const Value* maximum, const Value* initial) {
  HostImpl& host = Checked(ip, "SetPropertyLimits");
  OrvyErr status = 0;
  Property* p = FindProperty(host, "SetPropertyLimits", ref, kind, number, status);
  if (p == nullptr) return status;
  // All three values are checked before one is stored, so a bad one leaves the old limits whole.
  Value mn{}, mx{}, in{};
  std::string ignored, initText;
  if (!host.CopyValue("SetPropertyLimits minimum", minimum, mn, ignored) ||
      !host.CopyValue("SetPropertyLimits maximum", maximum, mx, ignored) ||
      !host.CopyValue("SetPropertyLimits initial", initial, in, initText))
    return kOrvyErrBadArgument;
  p->mMin = mn;
  p->mMax = mx;
  p->mInit = in;
  return kOrvyNoError;
}

OrvyErr SvcSetPropertyName(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t number,
                           const char* name) {
  HostImpl& host = Checked(ip, "SetPropertyName");
  OrvyErr status = 0;
  Property* p = FindProperty(host, "SetPropertyName", ref, kind, number, status);
  if (p == nullptr) return status;
  // Tested after the lookup, so a bad number with a null name returns the lookup's status.
  if (name == nullptr) {
    host.Fault("SetPropertyName: null name");
    return kOrvyErrBadArgument;
  }
  p->mName = name;
  return kOrvyNoError;
}

// After either of the later faults it still makes a string: null text becomes an empty one, and a
// value that was not zeroed is overwritten while its former string, if it had one, stays in
// mStrings.
void SvcMakeStringValue(OrvelloParameters* ip, const char* text, Value* value) {
  HostImpl& host = Checked(ip, "MakeStringValue");
  if (value == nullptr) {
    host.Fault("MakeStringValue: null value");
    return;
  }
  if (value->mType != 0 || value->mValue.mInteger != 0)
    host.Fault("MakeStringValue: value not zeroed (a string made over another would leak)");
  if (text == nullptr) host.Fault("MakeStringValue: null text");
  // The handle is a running number, not an address. Moving on by kHandleStep each time keeps a
  // released handle from matching a newer string.
  uintptr_t handle = host.mNextString;
  host.mNextString += kHandleStep;
  host.mStrings[handle] = text != nullptr ? text : "";
  value->mType = kValueTypeString;
  value->mValue.mString = reinterpret_cast<StringRef>(handle);
}

void SvcReleaseStringValue(OrvelloParameters* ip, Value* value) {
  HostImpl& host = Checked(ip, "ReleaseStringValue");
  if (value == nullptr) {
    host.Fault("ReleaseStringValue: null value");
    return;
  }
  // The tag is tested first, so the reference is looked up only for a string. Erasing returns 0
  // for a handle already gone, and the caller's value is then left unchanged.
  if (value->mType != kValueTypeString ||
      host.mStrings.erase(reinterpret_cast<uintptr_t>(value->mValue.mString)) == 0) {
    host.Fault("ReleaseStringValue: not a live string value (released twice?)");
    return;
  }
  // Released values come back zeroed, ready for the next MakeStringValue.
  *value = Value{};
}

}  // namespace

// Fills only the value and property slots and leaves the rest of the table as it was.
void AddPropertyServices(HostCallbacks& table) {
  table.SetOutputValue = SvcSetOutputValue;
  table.AddProperty = SvcAddProperty;
  table.RemoveProperty = SvcRemoveProperty;
  table.GetPropertyCount = SvcGetPropertyCount;
  table.SetPropertyLimits = SvcSetPropertyLimits;
  table.SetPropertyName = SvcSetPropertyName;
  table.MakeStringValue = SvcMakeStringValue;
  table.ReleaseStringValue = SvcReleaseStringValue;
}

}  // namespace hostrt
