#pragma once
// New network settings for a logger (fixed address or DHCP), sent as one UDP datagram that the
// logger recognises by its MAC address, device and index: the address check of the IP dialog,
// the settings datagram, SetKVIP and what "Configure IP" does once the dialog was confirmed.
#include <string>

#include "core/base/prompts.h"
#include "net/device_record.h"
#include "net/endpoints.h"

namespace kv {

// The dialog's messages (caption "ERROR") for an invalid address, netmask and gateway.
extern const char* const kInvalidIpAddressText;   // "Please enter a correct IP-Address"
extern const char* const kInvalidNetmaskText;     // "Please enter a correct Netmask"
extern const char* const kInvalidGatewayText;     // "Please enter a correct Gateway"

// Exactly three dots; four parts of 1 to 3 characters, decimal digits with an optional leading
// "+" or "-", each in 0..255 (so "192.168.1.+1" passes, "192.168.1.-1" does not).
bool isValidAddressText(const std::string& text);

// The dialog's OnOK check: all three texts are checked and every invalid one gets its message
// box through `prompts`, in the order address, netmask, gateway. True when all three are valid.
bool checkIpSettings(const std::string& ip, const std::string& netmask, const std::string& gateway,
                     Prompts& prompts);

// "MAC 3 DEVICE DHCP IP NETMASK GATEWAY INDEX\n" of the record ("%s 3 %s %s %s %s %s %s\n").
std::string buildSettingsDatagram(const DeviceRecord& record);

// The record's fields may go into the datagram: MAC, device and index (they come from the
// network) printable without blanks, DHCP "0" or "1", the three addresses valid. `why` says what
// is wrong.
bool settingsDatagramSafe(const DeviceRecord& record, std::string& why);

enum SetIpResult : int {
  SetIpSent = 0,
  SetIpRefused = -1,     // a field is unfit for the datagram; nothing sent
  SetIpSocketError = -2, // the datagram could not be sent
};

// Sends the settings datagram to the discovery target (255.255.255.255:8001 by default; where
// the limited broadcast cannot leave, to every interface's broadcast address). No answer comes.
// Logs "Waiting for write" and "Sending".
int SetKVIP(DeviceRecord record, const Endpoints& endpoints);
int SetKVIP(DeviceRecord record);  // with networkEndpoints()

struct IpSettingsChoice {
  std::string ip, netmask, gateway;
  bool useDhcp = false;
};

// "Configure IP" after OK: logs "Setting IP", writes the choice into the record (under
// recordsLock), logs "New Setting: %s,%s,%s" and sends the record with SetKVIP. The caller
// rescans afterwards.
int applyIpSettings(DeviceRecord& record, const IpSettingsChoice& choice, const Endpoints& endpoints);

}  // namespace kv
