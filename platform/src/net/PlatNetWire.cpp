/*
 * Turns the layer's message structs into bytes and back, with one bounds-checked cursor for
 * reading and one for writing. Integers are built by shifts, so the byte order of the machine does
 * not matter. Each parser reads its fields in the order the matching writer puts them, so a change
 * of layout has to be made in both. Parsers fill a local struct and copy it out only once the
 * whole message has passed, which leaves the caller's struct untouched on failure. Queries,
 * answers and control messages must end exactly at the last field, while a data message keeps what
 * follows its header as payload.
 */
#include "PlatNetWire.h"

#include <cstring>

namespace {

// The magics go out low byte first: 0x3151564F is sent as 4F 56 51 31, which reads as the quoted
// text.
const uint32_t k_QueryMagic = 0x3151564F;    // "OVQ1"
const uint32_t k_AnswerMagic = 0x3141564F;   // "OVA1"
const uint32_t k_ControlMagic = 0x3143564F;  // "OVC1"

// A cursor over bytes it does not own; the buffer must outlive it. m_At never passes m_Size.
class CReader {
 public:
  // A null pointer counts as an empty buffer, so the first field read fails before any copy.
  CReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(data ? size : 0) {}
  bool Bytes(void* out, size_t n) {
    // Compares with what is left rather than adding to m_At, so a huge n cannot wrap. With size 10
    // and m_At 8, a read of 4 fails because 2 < 4.
    if (m_Size - m_At < n) return Fail();
    std::memcpy(out, m_Data + m_At, n);
    m_At += n;
    return true;
  }
  bool U8(uint8_t* v) { return Bytes(v, 1); }
  bool U16(uint16_t* v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t* v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    *v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  // The first three fields are little-endian integers and Data4 is copied as it stands, 16 bytes
  // in all. A short buffer leaves the output unchanged.
  bool Guid(GUID* g) {
    uint32_t d1 = 0;
    uint16_t d2 = 0, d3 = 0;
    if (!U32(&d1) || !U16(&d2) || !U16(&d3) || !Bytes(g->Data4, 8)) return false;
    g->Data1 = d1;
    g->Data2 = d2;
    g->Data3 = d3;
    return true;
  }
  bool Magic(uint32_t want) {
    uint32_t v = 0;
    return U32(&v) && v == want;
  }
  bool AtEnd() const { return m_Ok && m_At == m_Size; }
  size_t At() const { return m_At; }

 private:
  bool Fail() {
    m_Ok = false;
    return false;
  }
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_At = 0;
  bool m_Ok = true;
};

// A write that does not fit clears m_Ok for good, so callers can chain writes and check once
// through Done. A smaller write may still land after a failed one, so the buffer's contents mean
// nothing when Done gives 0.
class CWriter {
 public:
  CWriter(uint8_t* out, size_t capacity) : m_Out(out), m_Capacity(out ? capacity : 0) {}
  void Bytes(const void* data, size_t n) {
    if (m_Capacity - m_At < n) {
      m_Ok = false;
      return;
    }
    std::memcpy(m_Out + m_At, data, n);
    m_At += n;
  }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void U16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    Bytes(b, 4);
  }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    Bytes(g.Data4, 8);
  }
  size_t Done() const { return m_Ok ? m_At : 0; }

 private:
  uint8_t* m_Out;
  size_t m_Capacity;
  size_t m_At = 0;
  bool m_Ok = true;
};

}  // namespace

bool PlatNetParseQuery(const uint8_t* data, size_t size, SNetQuery* query) {
  CReader in(data, size);
  SNetQuery q{};
  // The size has to be exactly 4 + 16 + 4 = 24 bytes. A null output pointer is allowed and makes
  // this a plain check.
  if (!in.Magic(k_QueryMagic) || !in.Guid(&q.m_Application) || !in.U32(&q.m_Nonce) || !in.AtEnd()) return false;
  if (query) *query = q;
  return true;
}

size_t PlatNetWriteQuery(const SNetQuery& query, uint8_t* out, size_t capacity) {
  CWriter w(out, capacity);
  w.U32(k_QueryMagic);
  w.Guid(query.m_Application);
  w.U32(query.m_Nonce);
  return w.Done();
}

bool PlatNetParseAnswer(const uint8_t* data, size_t size, SNetAnswer* answer) {
  CReader in(data, size);
  SNetAnswer a{};
  // The fixed part is 4 + 16 + 4 + 16 + 4 + 4 + 4 + 2 + 1 = 55 bytes; a name of 5 characters makes
  // a datagram of 60.
  if (!in.Magic(k_AnswerMagic) || !in.Guid(&a.m_Application) || !in.U32(&a.m_Nonce) || !in.Guid(&a.m_Instance) ||
      !in.U32(&a.m_GameBuild) || !in.U32(&a.m_Players) || !in.U32(&a.m_MaxPlayers) || !in.U16(&a.m_GamePort) ||
      !in.U8(&a.m_NameLength))
    return false;
  // The length comes from the sender and is checked before the copy: m_Name has 128 bytes, so 127
  // characters leave room for the terminator, which is not sent.
  if (a.m_NameLength > MAX_NET_NAME || !in.Bytes(a.m_Name, a.m_NameLength) || !in.AtEnd()) return false;
  a.m_Name[a.m_NameLength] = 0;
  if (answer) *answer = a;
  return true;
}

size_t PlatNetWriteAnswer(const SNetAnswer& answer, uint8_t* out, size_t capacity) {
  if (answer.m_NameLength > MAX_NET_NAME) return 0;
  CWriter w(out, capacity);
  w.U32(k_AnswerMagic);
  w.Guid(answer.m_Application);
  w.U32(answer.m_Nonce);
  w.Guid(answer.m_Instance);
  w.U32(answer.m_GameBuild);
  w.U32(answer.m_Players);
  w.U32(answer.m_MaxPlayers);
  w.U16(answer.m_GamePort);
  w.U8(answer.m_NameLength);
  w.Bytes(answer.m_Name, answer.m_NameLength);
  return w.Done();
}

bool PlatNetParseControl(const uint8_t* data, size_t size, SNetControl* control) {
  CReader in(data, size);
  SNetControl c{};
  if (!in.Magic(k_ControlMagic) || !in.U8(&c.m_Type)) return false;
  bool ok = false;
  switch (c.m_Type) {
    case NETCTL_HELLO: ok = in.U16(&c.m_Version) && in.Guid(&c.m_Application); break;
    case NETCTL_WELCOME:
      // The count is limited before the loop because it indexes m_Ids. A welcome for two players
      // takes 4 + 1 + 4 + 4 + 1 + 2 * 4 = 22 bytes.
      ok = in.U32(&c.m_You) && in.U32(&c.m_Host) && in.U8(&c.m_Count) && c.m_Count >= 1 && c.m_Count <= MAX_NET_PLAYERS;
      for (int i = 0; ok && i < c.m_Count; ++i) ok = in.U32(&c.m_Ids[i]);
      break;
    case NETCTL_REFUSE: {
      uint32_t v = 0;
      ok = in.U32(&v);
      // The signed result travels as its 32-bit pattern; the writer makes the opposite cast.
      c.m_Result = static_cast<int32_t>(v);
      break;
    }
    case NETCTL_ADD:
    case NETCTL_REMOVE: ok = in.U32(&c.m_Id); break;
    case NETCTL_END: ok = true; break;
    case NETCTL_DONE: ok = in.U32(&c.m_Serial) && in.U32(&c.m_Origin) && in.U32(&c.m_Receiver); break;
    // An unknown type leaves ok false, so the message is refused.
    default: break;
  }
  if (!ok || !in.AtEnd()) return false;
  if (control) *control = c;
  return true;
}

size_t PlatNetWriteControl(const SNetControl& c, uint8_t* out, size_t capacity) {
  CWriter w(out, capacity);
  w.U32(k_ControlMagic);
  w.U8(c.m_Type);
  switch (c.m_Type) {
    case NETCTL_HELLO:
      w.U16(c.m_Version);
      w.Guid(c.m_Application);
      break;
    case NETCTL_WELCOME:
      // The same limits as in the parser, so a welcome the other side would refuse is not written.
      if (c.m_Count < 1 || c.m_Count > MAX_NET_PLAYERS) return 0;
      w.U32(c.m_You);
      w.U32(c.m_Host);
      w.U8(c.m_Count);
      for (int i = 0; i < c.m_Count; ++i) w.U32(c.m_Ids[i]);
      break;
    case NETCTL_REFUSE: w.U32(static_cast<uint32_t>(c.m_Result)); break;
    case NETCTL_ADD:
    case NETCTL_REMOVE: w.U32(c.m_Id); break;
    case NETCTL_END: break;
    case NETCTL_DONE:
      w.U32(c.m_Serial);
      w.U32(c.m_Origin);
      w.U32(c.m_Receiver);
      break;
    default: return 0;
  }
  return w.Done();
}

// Payload points into the caller's buffer and lives only as long as it does. A datagram of 20
// bytes gives the 13-byte header and 7 bytes of payload; exactly 13 bytes is accepted with an
// empty payload.
bool PlatNetParseData(const uint8_t* data, size_t size, SNetDataHeader* header, const uint8_t** payload,
                      size_t* payloadSize) {
  CReader in(data, size);
  SNetDataHeader h{};
  if (!in.U8(&h.m_Flags) || !in.U32(&h.m_Serial) || !in.U32(&h.m_Origin) || !in.U32(&h.m_Target)) return false;
  if (header) *header = h;
  if (payload) *payload = data + in.At();
  if (payloadSize) *payloadSize = size - in.At();
  return true;
}

// Writes the header alone; the payload belongs directly behind the returned 13 bytes.
size_t PlatNetWriteDataHeader(const SNetDataHeader& h, uint8_t* out, size_t capacity) {
  CWriter w(out, capacity);
  w.U8(h.m_Flags);
  w.U32(h.m_Serial);
  w.U32(h.m_Origin);
  w.U32(h.m_Target);
  return w.Done();
}

// Looks at the first four bytes only; fewer than four give false, and so does the control magic.
bool PlatNetIsDiscovery(const uint8_t* data, size_t size) {
  CReader in(data, size);
  uint32_t magic = 0;
  return in.U32(&magic) && (magic == k_QueryMagic || magic == k_AnswerMagic);
}
