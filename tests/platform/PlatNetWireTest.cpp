// The layer's own messages, the address object's text form, the machine's
// network state, and the locks and counts of the base services.
#include <dplay8.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <wininet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PlatNetWire.h"

namespace {

// Writes messages, parses them back and then hands the parsers damaged copies, so both the byte
// layout and what must be refused are pinned. The address object is driven through COM in a
// similar way: components go in, its text form comes out and is built back into an address. The
// last tests steer the connection query through the environment and run threads against a critical
// section and the interlocked calls. No test depends on another having run.
const GUID k_App = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

SNetAnswer Answer(const char* name) {
  SNetAnswer a{};
  a.m_Application = k_App;
  a.m_Nonce = 0xA1B2C3D4;
  a.m_Instance = {9, 8, 7, {6, 5, 4, 3, 2, 1, 0, 0xFF}};
  a.m_GameBuild = 1234;
  a.m_Players = 3;
  a.m_MaxPlayers = 8;
  a.m_GamePort = 4321;
  // The copy below brings no terminator; the zeros from a{} supply it as long as the name is
  // shorter than m_Name. The length has eight bits, so 256 characters would be stored as 0.
  a.m_NameLength = static_cast<uint8_t>(std::strlen(name));
  std::memcpy(a.m_Name, name, a.m_NameLength);
  return a;
}

TEST(PlatNetWireTest, AQueryIsLittleEndianAndReadsBackOnlyWhole) {
  uint8_t out[64];
  const size_t n = PlatNetWriteQuery(SNetQuery{k_App, 0x01020304}, out, sizeof out);
  ASSERT_EQ(k_NetQuerySize, n);
  // The application follows four bytes of magic, so 0x11223344 lies as 44 33 22 11 from byte 4.
  // Its 16 bytes end at 19, which puts the nonce 0x01020304 at byte 20 as 04 03 02 01.
  EXPECT_EQ(0x44, out[4]) << "the application's first field, low byte first";
  EXPECT_EQ(0x04, out[20]) << "the nonce, low byte first";
  SNetQuery q{};
  ASSERT_TRUE(PlatNetParseQuery(out, n, &q));
  EXPECT_EQ(k_App, q.m_Application);
  EXPECT_EQ(0x01020304u, q.m_Nonce);
  for (size_t cut = 0; cut < n; ++cut) EXPECT_FALSE(PlatNetParseQuery(out, cut, &q)) << cut;
  out[n] = 0;
  EXPECT_FALSE(PlatNetParseQuery(out, n + 1, &q)) << "a trailing byte";
  // The length passed below is the right one again, so the flipped bit alone causes the refusal.
  out[0] ^= 1;
  EXPECT_FALSE(PlatNetParseQuery(out, n, &q)) << "another magic";
  EXPECT_FALSE(PlatNetIsDiscovery(out, n));
  EXPECT_EQ(0u, PlatNetWriteQuery(SNetQuery{k_App, 1}, out, n - 1)) << "does not fit";
}

TEST(PlatNetWireTest, AnAnswerCarriesItsNameOfAtMost127Bytes) {
  uint8_t out[MAX_NET_DATAGRAM + 8];
  const std::string longest(MAX_NET_NAME, 'n');
  for (const std::string& name : {std::string(), std::string("Table"), longest}) {
    const size_t n = PlatNetWriteAnswer(Answer(name.c_str()), out, sizeof out);
    ASSERT_EQ(k_NetAnswerMinSize + name.size(), n);
    EXPECT_TRUE(PlatNetIsDiscovery(out, n));
    SNetAnswer a{};
    ASSERT_TRUE(PlatNetParseAnswer(out, n, &a));
    EXPECT_EQ(name, a.m_Name);
    EXPECT_EQ(4321, a.m_GamePort);
    EXPECT_EQ(1234u, a.m_GameBuild);
    // With a name this drops its last byte; with the empty name it drops the length byte itself,
    // the last of the fixed part.
    EXPECT_FALSE(PlatNetParseAnswer(out, n - 1, &a)) << "the name cut short";
  }
  // A length byte above 127 is damage, however many bytes follow.
  size_t n = PlatNetWriteAnswer(Answer("x"), out, sizeof out);
  out[k_NetAnswerMinSize - 1] = 128;
  // Fills the space so that all 128 claimed bytes exist and the size passed below agrees with the
  // length byte; only the limit of 127 can refuse it.
  std::memset(out + n, 'y', sizeof out - n);
  SNetAnswer a{};
  EXPECT_FALSE(PlatNetParseAnswer(out, k_NetAnswerMinSize + 128, &a));
  SNetAnswer tooLong = Answer("x");
  tooLong.m_NameLength = 200;
  EXPECT_EQ(0u, PlatNetWriteAnswer(tooLong, out, sizeof out));
}

struct SControlCase {
  const char* m_Name;
  SNetControl m_Control;
};

// Fields that a message type does not use stay zero, so the test below can compare the same fields
// for each type: unused ones must read back as zero.
SNetControl Control(uint8_t type) {
  SNetControl c{};
  c.m_Type = type;
  return c;
}

TEST(PlatNetWireTest, EveryControlMessageReadsBackAndNothingShorterOrLongerDoes) {
  SNetControl hello = Control(NETCTL_HELLO);
  hello.m_Version = k_PlatNetVersion;
  hello.m_Application = k_App;
  SNetControl welcome = Control(NETCTL_WELCOME);
  welcome.m_You = 0x10003;
  welcome.m_Host = 0x10001;
  welcome.m_Count = MAX_NET_PLAYERS;
  for (int i = 0; i < MAX_NET_PLAYERS; ++i) welcome.m_Ids[i] = 0x10001 + i;
  SNetControl refuse = Control(NETCTL_REFUSE);
  refuse.m_Result = DPNERR_SESSIONFULL;
  SNetControl add = Control(NETCTL_ADD);
  add.m_Id = 0x10005;
  SNetControl done = Control(NETCTL_DONE);
  done.m_Serial = 77;
  done.m_Origin = 0x10002;
  done.m_Receiver = 0x10004;
  const SControlCase cases[] = {{"hello", hello}, {"welcome", welcome},         {"refuse", refuse},
                                {"add", add},     {"end", Control(NETCTL_END)}, {"done", done}};
  for (const SControlCase& c : cases) {
    uint8_t out[MAX_NET_CONTROL + 1];
    const size_t n = PlatNetWriteControl(c.m_Control, out, sizeof out);
    ASSERT_GT(n, 0u) << c.m_Name;
    SNetControl back{};
    ASSERT_TRUE(PlatNetParseControl(out, n, &back)) << c.m_Name;
    EXPECT_EQ(c.m_Control.m_Type, back.m_Type);
    EXPECT_EQ(c.m_Control.m_Application, back.m_Application) << c.m_Name;
    EXPECT_EQ(c.m_Control.m_Result, back.m_Result) << c.m_Name;
    EXPECT_EQ(c.m_Control.m_Count, back.m_Count) << c.m_Name;
    EXPECT_EQ(0, std::memcmp(c.m_Control.m_Ids, back.m_Ids, sizeof back.m_Ids)) << c.m_Name;
    EXPECT_EQ(c.m_Control.m_Receiver, back.m_Receiver) << c.m_Name;
    EXPECT_FALSE(PlatNetParseControl(out, n - 1, &back)) << c.m_Name;
    out[n] = 0;
    EXPECT_FALSE(PlatNetParseControl(out, n + 1, &back)) << c.m_Name;
  }
  // A roster of none or of more than the session holds is damage.
  uint8_t out[MAX_NET_CONTROL + 8];
  size_t n = PlatNetWriteControl(welcome, out, sizeof out);
  SNetControl back{};
  // Byte 13 is the roster count, after magic, type and two four-byte ids (4 + 1 + 4 + 4). Fourteen
  // bytes are thus the exact length of an empty roster, and the count itself must be what is
  // refused.
  out[13] = 0;
  EXPECT_FALSE(PlatNetParseControl(out, 14, &back));
  out[13] = MAX_NET_PLAYERS + 1;
  // Four more bytes make room for the one id too many, so length and count agree and only the
  // upper bound refuses.
  EXPECT_FALSE(PlatNetParseControl(out, n + 4, &back));
  const uint8_t unknown[] = {'O', 'V', 'C', '1', 99};
  EXPECT_FALSE(PlatNetParseControl(unknown, sizeof unknown, &back));
}

TEST(PlatNetWireTest, AGameMessageKeepsItsPayloadWhateverItsSize) {
  std::vector<uint8_t> bytes(k_NetDataHeaderSize + 3);
  SNetDataHeader h{k_NetDataProcessAck, 5, 0x10002, 0};
  ASSERT_EQ(k_NetDataHeaderSize, PlatNetWriteDataHeader(h, bytes.data(), bytes.size()));
  std::memcpy(bytes.data() + k_NetDataHeaderSize, "abc", 3);
  SNetDataHeader back{};
  const uint8_t* payload = nullptr;
  size_t size = 99;
  ASSERT_TRUE(PlatNetParseData(bytes.data(), bytes.size(), &back, &payload, &size));
  EXPECT_EQ(3u, size);
  EXPECT_EQ(0, std::memcmp(payload, "abc", 3));
  EXPECT_EQ(0x10002u, back.m_Origin);
  ASSERT_TRUE(PlatNetParseData(bytes.data(), k_NetDataHeaderSize, &back, &payload, &size));
  EXPECT_EQ(0u, size) << "an empty message is still a message";
  EXPECT_FALSE(PlatNetParseData(bytes.data(), k_NetDataHeaderSize - 1, &back, &payload, &size));
}

// The caller owns the returned reference and must release it. EXPECT stands here because ASSERT
// needs a function returning void, so a failed creation is recorded and the function still
// returns.
IDirectPlay8Address* NewAddress() {
  IDirectPlay8Address* a = nullptr;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DirectPlay8Address, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Address,
                                   reinterpret_cast<void**>(&a)));
  return a;
}

// Asks twice: a null buffer yields the needed length, then the text is fetched. The length counts
// the terminator, so "none:" asks for 6 and is cut to 5 characters.
std::string Url(IDirectPlay8Address* a) {
  DWORD length = 0;
  EXPECT_EQ(DPNERR_BUFFERTOOSMALL, a->GetURLA(nullptr, &length));
  std::string text(length, '?');
  EXPECT_EQ(DPN_OK, a->GetURLA(&text[0], &length));
  text.resize(length - 1);
  return text;
}

TEST(PlatNetAddressTest, ComponentsShowInOurTextFormAndSurviveACopy) {
  IDirectPlay8Address* a = NewAddress();
  EXPECT_EQ("none:", Url(a));
  ASSERT_EQ(DPN_OK, a->SetSP(&CLSID_DP8SP_TCPIP));
  // Listed by element, so the array has the width of WCHAR whatever wchar_t is. The size passed
  // next is in bytes and includes the terminator.
  const WCHAR host[] = {'1', '2', '7', '.', '0', '.', '0', '.', '1', 0};
  ASSERT_EQ(DPN_OK, a->AddComponent(DPNA_KEY_HOSTNAME, host, sizeof host, DPNA_DATATYPE_STRING));
  DWORD port = 4321;
  ASSERT_EQ(DPN_OK, a->AddComponent(DPNA_KEY_PORT, &port, sizeof port, DPNA_DATATYPE_DWORD));
  EXPECT_EQ("tcpip:hostname=127.0.0.1;port=4321", Url(a));
  port = 4322;
  ASSERT_EQ(DPN_OK, a->AddComponent(DPNA_KEY_PORT, &port, sizeof port, DPNA_DATATYPE_DWORD));
  EXPECT_EQ("tcpip:hostname=127.0.0.1;port=4322", Url(a)) << "a component added again replaces the old";
  EXPECT_EQ(DPNERR_INVALIDPARAM, a->AddComponent(DPNA_KEY_PORT, &port, 2, DPNA_DATATYPE_DWORD));

  IDirectPlay8Address* copy = nullptr;
  ASSERT_EQ(DPN_OK, a->Duplicate(&copy));
  a->Clear();
  EXPECT_EQ("none:", Url(a));
  EXPECT_EQ("tcpip:hostname=127.0.0.1;port=4322", Url(copy));
  ASSERT_EQ(DPN_OK, a->BuildFromURLA(Url(copy).c_str()));
  EXPECT_EQ(Url(copy), Url(a));
  DWORD value = 0, size = 1, type = 0;
  // A failed call still stores the size it needs, 4, and the next call relies on that instead of
  // setting size itself.
  EXPECT_EQ(DPNERR_BUFFERTOOSMALL, a->GetComponentByName(DPNA_KEY_PORT, &value, &size, &type));
  EXPECT_EQ(4u, size);
  ASSERT_EQ(DPN_OK, a->GetComponentByName(DPNA_KEY_PORT, &value, &size, &type));
  EXPECT_EQ(4322u, value);
  EXPECT_EQ(static_cast<DWORD>(DPNA_DATATYPE_DWORD), type);
  // In turn: an unknown provider, a port that is no number, a component without a key, and a key
  // without a value.
  for (const char* bad : {"udp:port=1", "tcpip:port=x", "tcpip:=3", "tcpip:hostname"})
    EXPECT_EQ(DPNERR_INVALIDURL, a->BuildFromURLA(bad)) << bad;
  EXPECT_EQ(Url(copy), Url(a)) << "a failed build leaves the address as it was";
  copy->Release();
  a->Release();
}

struct SStateCase {
  const char* m_Env;
  BOOL m_Connected;
  DWORD m_Flags;
};

TEST(PlatNetStateTest, TheEnvironmentDecidesTheConnectedStateForTests) {
  const SStateCase cases[] = {{"none", FALSE, 0}, {"lan", TRUE, INTERNET_CONNECTION_LAN}};
  for (const SStateCase& c : cases) {
    setenv("ORVALE_NET_STATE", c.m_Env, 1);
    // No expected answer has this value, so the check fails unless the call writes the flags, also
    // when it reports no connection.
    DWORD flags = 0xFF;
    EXPECT_EQ(c.m_Connected, InternetGetConnectedState(&flags, 0)) << c.m_Env;
    EXPECT_EQ(c.m_Flags, flags) << c.m_Env;
  }
  unsetenv("ORVALE_NET_STATE");
  DWORD flags = 0xFF;
  const BOOL connected = InternetGetConnectedState(&flags, 0);
  EXPECT_EQ(connected ? static_cast<DWORD>(INTERNET_CONNECTION_LAN) : 0u, flags) << "the machine's own answer";
}

TEST(PlatSyncTest, ACriticalSectionIsReentrantAndGuardsAgainstOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section)) << "the owner enters again";
  // Entered twice and left once, the section is still owned, so the try from the other thread has
  // to fail.
  LeaveCriticalSection(&section);
  bool otherGotIn = true;
  std::thread([&] { otherGotIn = TryEnterCriticalSection(&section); }).join();
  EXPECT_FALSE(otherGotIn);
  // The second leave frees the section; without it both workers would block forever.
  LeaveCriticalSection(&section);

  long plain = 0;
  LONG volatile counted = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      EnterCriticalSection(&section);
      ++plain;
      LeaveCriticalSection(&section);
      // Up, down, up adds one a round, so two threads of 20000 rounds end at 40000. The ordinary
      // long above reaches the same sum only because the section keeps its increments apart.
      InterlockedIncrement(&counted);
      InterlockedDecrement(&counted);
      InterlockedIncrement(&counted);
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(40000, plain);
  EXPECT_EQ(40000, counted);
  DeleteCriticalSection(&section);
  // Each call returns the value from before it: 40000 while storing 5, then 5 without a change
  // because 4 differs, 5 while storing 9, and 9 while adding 2, which leaves 11.
  EXPECT_EQ(40000, InterlockedExchange(&counted, 5));
  EXPECT_EQ(5, InterlockedCompareExchange(&counted, 9, 4)) << "no exchange when it differs";
  EXPECT_EQ(5, InterlockedCompareExchange(&counted, 9, 5));
  EXPECT_EQ(9, InterlockedExchangeAdd(&counted, 2));
  EXPECT_EQ(11, counted);
}

}  // namespace
