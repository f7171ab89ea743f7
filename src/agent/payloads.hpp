// The payload documents of the agent record commands and their one decoding
// rule: an object by keys (unknown keys ignored, the first ill-typed member
// reported before any missing one) or an array of the fields in declaration order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/codec.hpp"

namespace vz {

namespace payload_detail {

// Detects a payload by the presence of a static payload_fields() alone. A struct without it falls
// to this false case, so the Codec specialisation below does not apply to it.
template <class T, class = void>
struct is_payload : std::false_type {};
template <class T>
struct is_payload<T, std::void_t<decltype(T::payload_fields())>> : std::true_type {};

// Decodes through the codec of the member's own type and assigns only on success. After a failure
// the member keeps its default value and the codec's error is passed on unchanged.
template <class Rec, class T>
Status read_value(Rec& rec, const FieldDesc<Rec, T>& f, const Json& value) {
  auto decoded = Codec<T>::decode(value);
  if (!decoded) return fail(decoded.error());
  rec.*(f.member) = std::move(*decoded);
  return ok();
}

// Judged by the declared type, not by the value: an int64_t member initialised to 0 is still
// required, while a std::optional one may be left out of an object.
template <class Rec, class T>
bool may_be_absent(const FieldDesc<Rec, T>&) {
  return codec_detail::is_optional<T>::value;
}

}  // namespace payload_detail

// Gives each struct with payload_fields() its decoding and encoding from that one list, so a new
// field needs no further code here. Decoding picks the object or array path by the JSON kind, and
// both paths walk the same tuple by index.
template <class P>
struct Codec<P, std::enable_if_t<payload_detail::is_payload<P>::value>> {
  static std::string expected() { return "struct " + std::string(P::kName); }

  // The index sequence runs from 0 to kCount - 1 and lets the helpers expand one step for each
  // field at compile time. Any other JSON kind, such as a string or null, is an invalid type error
  // naming the struct.
  static Result<P> decode(const Json& v) {
    if (v.is_object()) return decode_object(v, std::make_index_sequence<kCount>{});
    if (v.is_array()) return decode_array(v, std::make_index_sequence<kCount>{});
    return fail(codec_detail::invalid_type(v, expected()));
  }

  // Writes the object form whatever form was decoded. Every field gets its key, including an empty
  // optional, whose value is whatever its own codec encodes.
  static Json encode(const P& rec) {
    Json out = Json::object();
    std::apply([&](const auto&... f) { ((out[std::string(f.key)] = Codec<std::decay_t<decltype(rec.*(f.member))>>::encode(rec.*(f.member))), ...); },
               P::payload_fields());
    return out;
  }

 private:
  // Taken from the tuple's type, so the seen flags, the index sequences and the length messages
  // follow the field list by themselves.
  static constexpr size_t kCount = std::tuple_size_v<decltype(P::payload_fields())>;

  template <size_t... I>
  static Result<P> decode_object(const Json& v, std::index_sequence<I...>) {
    P rec{};
    constexpr auto fields = P::payload_fields();
    // One flag for each field, in declaration order, records which keys the object held. Without
    // it, a field that was sent as 0 or as empty text could not be told from one that was left
    // out.
    std::array<bool, kCount> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      // Each key is compared with the fields in turn. A key that matches none leaves the status
      // ok, which is how unknown keys get ignored, and a failed read returns at once, before the
      // missing check is reached.
      Status status = ok();
      ((std::get<I>(fields).key == key && status ? (void)(seen[I] = true, status = payload_detail::read_value(rec, std::get<I>(fields), it.value())) : (void)0), ...);
      if (!status) return fail(status.error());
    }
    // The empty text doubles as the "nothing missing so far" state, so only the first missing
    // field in declaration order is named. For SaveAgentTurnThreadVNextPayload, an object with
    // only projectId reports "missing field `threadJson`"; adding threadJson is enough, because
    // expectedRevision is optional.
    std::string missing;
    ((missing.empty() && !seen[I] && !payload_detail::may_be_absent(std::get<I>(fields))
          ? (void)(missing = "missing field `" + std::string(std::get<I>(fields).key) + "`")
          : (void)0),
     ...);
    if (!missing.empty()) return fail(missing);
    return rec;
  }

  // Takes the fields by position, so the order inside payload_fields() is part of the accepted
  // format: swapping two entries there changes what existing arrays mean. may_be_absent is not
  // consulted, so an optional field needs its element here too.
  template <size_t... I>
  static Result<P> decode_array(const Json& v, std::index_sequence<I...>) {
    P rec{};
    constexpr auto fields = P::payload_fields();
    // Once the status fails, the remaining steps do nothing, so the earliest position decides the
    // error. The index is compared with the size before the element is read. Two valid strings for
    // SaveAgentTurnThreadVNextPayload stop at index 2 with "invalid length 2, expected struct
    // SaveAgentTurnThreadVNextPayload with 3 elements".
    Status status = ok();
    ((status ? (void)(status = I < v.size() ? payload_detail::read_value(rec, std::get<I>(fields), v[I])
                                             : fail("invalid length " + std::to_string(v.size()) + ", expected " +
                                                    expected() + " with " + std::to_string(kCount) +
                                                    (kCount == 1 ? " element" : " elements")))
             : (void)0),
     ...);
    // Surplus elements are reported only when all the fields decoded, so an ill-typed element
    // takes precedence. Four elements for a three-field payload fail here.
    if (status && v.size() > kCount) {
      status = fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    }
    if (!status) return fail(status.error());
    return rec;
  }
};

// The argument has to be the struct's own name, since expected() puts it into the decoding errors.
// The macro is undefined at the end of the header so that it does not leak into files including
// it.
#define VZ_PAYLOAD(NAME) static constexpr std::string_view kName = #NAME

// The event travels as a string that holds JSON text. Decoding checks only that it is a string, so
// its content has to be parsed and checked by whoever uses the payload.
struct SaveAgentTurnEventVNextPayload {
  VZ_PAYLOAD(SaveAgentTurnEventVNextPayload);
  std::string project_id, event_json;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAgentTurnEventVNextPayload::project_id),
                      field("eventJson", &SaveAgentTurnEventVNextPayload::event_json)};
  }
};

// Has the same keys as the turn event payload but is a separate type, so its errors carry its own
// name.
struct SaveAgentBrainEventPayload {
  VZ_PAYLOAD(SaveAgentBrainEventPayload);
  std::string project_id, event_json;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAgentBrainEventPayload::project_id),
                      field("eventJson", &SaveAgentBrainEventPayload::event_json)};
  }
};

// An object without expectedRevision decodes to an empty optional, which stays distinct from an
// explicit 0.
struct SaveAgentTurnThreadVNextPayload {
  VZ_PAYLOAD(SaveAgentTurnThreadVNextPayload);
  std::string project_id, thread_json;
  std::optional<int64_t> expected_revision;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAgentTurnThreadVNextPayload::project_id),
                      field("threadJson", &SaveAgentTurnThreadVNextPayload::thread_json),
                      field("expectedRevision", &SaveAgentTurnThreadVNextPayload::expected_revision)};
  }
};

// Here expectedRevision is required, unlike in the thread save: its type is not optional, and the
// 0 is only the value held before decoding. An object lacking it fails with "missing field
// `expectedRevision`".
struct DeleteAgentTurnThreadVNextPayload {
  VZ_PAYLOAD(DeleteAgentTurnThreadVNextPayload);
  std::string project_id, thread_id;
  int64_t expected_revision = 0;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &DeleteAgentTurnThreadVNextPayload::project_id),
                      field("threadId", &DeleteAgentTurnThreadVNextPayload::thread_id),
                      field("expectedRevision", &DeleteAgentTurnThreadVNextPayload::expected_revision)};
  }
};

// Only expectedRevision may be left out of an object. In array form its element comes last and has
// to be present.
struct SaveAgentMainBrainSessionPayload {
  VZ_PAYLOAD(SaveAgentMainBrainSessionPayload);
  std::string project_id, session_json;
  std::optional<int64_t> expected_revision;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAgentMainBrainSessionPayload::project_id),
                      field("sessionJson", &SaveAgentMainBrainSessionPayload::session_json),
                      field("expectedRevision", &SaveAgentMainBrainSessionPayload::expected_revision)};
  }
};

// Both members are required strings, yet an empty string decodes successfully, so checks for blank
// text belong after decoding.
struct SaveAgentThreadContextSourceVNextPayload {
  VZ_PAYLOAD(SaveAgentThreadContextSourceVNextPayload);
  std::string project_id, source_json;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAgentThreadContextSourceVNextPayload::project_id),
                      field("sourceJson", &SaveAgentThreadContextSourceVNextPayload::source_json)};
  }
};

// The optional key is expectedVersion here, not expectedRevision. Sending the latter is ignored as
// an unknown key and leaves expected_version empty, without an error.
struct SaveAgentThreadContextSnapshotVNextPayload {
  VZ_PAYLOAD(SaveAgentThreadContextSnapshotVNextPayload);
  std::string project_id, snapshot_json;
  std::optional<int64_t> expected_version;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAgentThreadContextSnapshotVNextPayload::project_id),
                      field("snapshotJson", &SaveAgentThreadContextSnapshotVNextPayload::snapshot_json),
                      field("expectedVersion", &SaveAgentThreadContextSnapshotVNextPayload::expected_version)};
  }
};

// Two required strings; an array must hold exactly two elements, the project id first.
struct SaveAgentPendingActionVNextPayload {
  VZ_PAYLOAD(SaveAgentPendingActionVNextPayload);
  std::string project_id, action_json;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAgentPendingActionVNextPayload::project_id),
                      field("actionJson", &SaveAgentPendingActionVNextPayload::action_json)};
  }
};

// All five fields are required. Any string is accepted as status at this level, so the set of
// allowed values has to be enforced by the code that uses it.
struct ResolveAgentPendingActionVNextPayload {
  VZ_PAYLOAD(ResolveAgentPendingActionVNextPayload);
  std::string project_id, thread_id, action_id, status;
  int64_t resolved_at = 0;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &ResolveAgentPendingActionVNextPayload::project_id),
                      field("threadId", &ResolveAgentPendingActionVNextPayload::thread_id),
                      field("actionId", &ResolveAgentPendingActionVNextPayload::action_id),
                      field("status", &ResolveAgentPendingActionVNextPayload::status),
                      field("resolvedAt", &ResolveAgentPendingActionVNextPayload::resolved_at)};
  }
};

// receipt_json stays unparsed text, so malformed JSON inside it does not fail the decoding.
struct SaveAgentExternalReceiptVNextPayload {
  VZ_PAYLOAD(SaveAgentExternalReceiptVNextPayload);
  std::string project_id, receipt_json;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAgentExternalReceiptVNextPayload::project_id),
                      field("receiptJson", &SaveAgentExternalReceiptVNextPayload::receipt_json)};
  }
};

// Three neighbouring members are strings, so an array with threadId and receiptId swapped still
// decodes without an error. The object form does not depend on order.
struct MarkAgentExternalReceiptDeliveredVNextPayload {
  VZ_PAYLOAD(MarkAgentExternalReceiptDeliveredVNextPayload);
  std::string project_id, thread_id, receipt_id;
  int64_t delivered_at = 0;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &MarkAgentExternalReceiptDeliveredVNextPayload::project_id),
                      field("threadId", &MarkAgentExternalReceiptDeliveredVNextPayload::thread_id),
                      field("receiptId", &MarkAgentExternalReceiptDeliveredVNextPayload::receipt_id),
                      field("deliveredAt", &MarkAgentExternalReceiptDeliveredVNextPayload::delivered_at)};
  }
};

// The grant is carried as text and is not interpreted while decoding.
struct SaveAuthorizationGrantV1Payload {
  VZ_PAYLOAD(SaveAuthorizationGrantV1Payload);
  std::string project_id, grant_json;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAuthorizationGrantV1Payload::project_id),
                      field("grantJson", &SaveAuthorizationGrantV1Payload::grant_json)};
  }
};

// revokedAt must be sent; the default of 0 never stands in for a missing time, because a missing
// key fails the decoding.
struct RevokeAuthorizationGrantV1Payload {
  VZ_PAYLOAD(RevokeAuthorizationGrantV1Payload);
  std::string project_id, thread_id, grant_id;
  int64_t revoked_at = 0;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &RevokeAuthorizationGrantV1Payload::project_id),
                      field("threadId", &RevokeAuthorizationGrantV1Payload::thread_id),
                      field("grantId", &RevokeAuthorizationGrantV1Payload::grant_id),
                      field("revokedAt", &RevokeAuthorizationGrantV1Payload::revoked_at)};
  }
};

// Follows the two-string layout: the project id first, then the record's JSON text.
struct SaveAuthorizationUsageV1Payload {
  VZ_PAYLOAD(SaveAuthorizationUsageV1Payload);
  std::string project_id, usage_json;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &SaveAuthorizationUsageV1Payload::project_id),
                      field("usageJson", &SaveAuthorizationUsageV1Payload::usage_json)};
  }
};

// The two library payloads share a layout but keep their own names (they appear in decoding errors).
struct SaveAgentReviewedSkillLibraryVNextPayload {
  // In array form the optional expectedRevision is the second element, ahead of libraryJson, so it
  // cannot be dropped: leaving it out would shift the library text into its place.
  VZ_PAYLOAD(SaveAgentReviewedSkillLibraryVNextPayload);
  std::string project_id;
  std::optional<int64_t> expected_revision;
  std::string library_json;
  int64_t updated_at = 0;
  static constexpr auto payload_fields() {
    using S = SaveAgentReviewedSkillLibraryVNextPayload;
    return std::tuple{field("projectId", &S::project_id), field("expectedRevision", &S::expected_revision),
                      field("libraryJson", &S::library_json), field("updatedAt", &S::updated_at)};
  }
};

// Keep its field order in step with the reviewed skill payload if both are to go on accepting the
// same arrays.
struct SaveAgentLocalKnowledgeLibraryVNextPayload {
  VZ_PAYLOAD(SaveAgentLocalKnowledgeLibraryVNextPayload);
  std::string project_id;
  std::optional<int64_t> expected_revision;
  std::string library_json;
  int64_t updated_at = 0;
  static constexpr auto payload_fields() {
    using S = SaveAgentLocalKnowledgeLibraryVNextPayload;
    return std::tuple{field("projectId", &S::project_id), field("expectedRevision", &S::expected_revision),
                      field("libraryJson", &S::library_json), field("updatedAt", &S::updated_at)};
  }
};

// conclusionJson is the only field an object may omit. expectedRevision is required here, although
// the library payloads make it optional. The array form takes eight elements in the order listed
// below, with the conclusion in fifth place.
struct SaveAgentBrainRunPayload {
  VZ_PAYLOAD(SaveAgentBrainRunPayload);
  std::string project_id;
  int64_t expected_revision = 0;
  int64_t contract_version = 0;
  std::string assignment_json;
  std::optional<std::string> conclusion_json;
  std::string runtime_json;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  static constexpr auto payload_fields() {
    using S = SaveAgentBrainRunPayload;
    return std::tuple{field("projectId", &S::project_id),           field("expectedRevision", &S::expected_revision),
                      field("contractVersion", &S::contract_version), field("assignmentJson", &S::assignment_json),
                      field("conclusionJson", &S::conclusion_json),   field("runtimeJson", &S::runtime_json),
                      field("createdAt", &S::created_at),             field("updatedAt", &S::updated_at)};
  }
};

// Identified by runId, with no project id among its fields; a projectId key in the object would be
// ignored as unknown.
struct SaveAgentMaturityIncidentVNextPayload {
  VZ_PAYLOAD(SaveAgentMaturityIncidentVNextPayload);
  std::string run_id, incident_json;
  static constexpr auto payload_fields() {
    return std::tuple{field("runId", &SaveAgentMaturityIncidentVNextPayload::run_id),
                      field("incidentJson", &SaveAgentMaturityIncidentVNextPayload::incident_json)};
  }
};

// Also identified by runId. The day is JSON text in a string, not a date that gets checked while
// decoding.
struct SaveAgentMaturityCandidateDayVNextPayload {
  VZ_PAYLOAD(SaveAgentMaturityCandidateDayVNextPayload);
  std::string run_id, day_json;
  static constexpr auto payload_fields() {
    return std::tuple{field("runId", &SaveAgentMaturityCandidateDayVNextPayload::run_id),
                      field("dayJson", &SaveAgentMaturityCandidateDayVNextPayload::day_json)};
  }
};

// One live-stream turn as it crosses the channel, both ways.
struct LiveStreamTurnRow {
  // All five fields are required when decoding, and encoding writes the same five keys, so an
  // encoded row can be decoded again.
  VZ_PAYLOAD(LiveStreamTurnRow);
  std::string project_id, turn_id, thread_id, state_json;
  int64_t updated_at = 0;
  static constexpr auto payload_fields() {
    return std::tuple{field("projectId", &LiveStreamTurnRow::project_id), field("turnId", &LiveStreamTurnRow::turn_id),
                      field("threadId", &LiveStreamTurnRow::thread_id), field("stateJson", &LiveStreamTurnRow::state_json),
                      field("updatedAt", &LiveStreamTurnRow::updated_at)};
  }
};

#undef VZ_PAYLOAD

}  // namespace vz
