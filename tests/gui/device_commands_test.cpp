// "Configure IP" with its dialog and the firmware command (Ctrl+U) against simulated loggers.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/choicdlg.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <cstdlib>

#include "device_page_fixture.h"
#include "gui/my_get_ip_dialog.h"
#include "gui_test_support.h"
#include "net/firmware_update.h"
#include "test_support.h"

namespace {

// An ERROR box with the given text, answered with OK.
struct ExpectError : wxExpectModalBase<wxMessageDialog, ExpectError> {
  explicit ExpectError(std::string text) : text_(std::move(text)) {}
  // Called in place of showing the box, and the id returned becomes the result of ShowModal. The
  // checks are EXPECT, since ASSERT returns without a value and cannot be used in a function that
  // must return an id.
  int OnInvoked(wxMessageDialog* dlg) const override {
    EXPECT_EQ(fromWx(dlg->GetTitle()), "ERROR");
    EXPECT_EQ(fromWx(dlg->GetMessage()), text_);
    return wxID_OK;
  }
  std::string text_;
};

// The IP dialog as the user fills it in and presses OK.
struct FillIpDialog : wxExpectModalBase<myGetIPDialog, FillIpDialog> {
  // shownIp is optional. If given, it receives the address the dialog offered and must outlive the
  // expectation, which only keeps the pointer.
  FillIpDialog(std::string ip, std::string mask, std::string gw, bool dhcp, std::string* shownIp = nullptr)
      : ip_(std::move(ip)), mask_(std::move(mask)), gw_(std::move(gw)), dhcp_(dhcp), shownIp_(shownIp) {}
  int OnInvoked(myGetIPDialog* dlg) const override {
    // Read before the fields are overwritten, otherwise the test would get back its own input.
    if (shownIp_) *shownIp_ = fromWx(dlg->ipText->GetValue());
    dlg->ipText->SetValue(ip_);
    dlg->netmaskText->SetValue(mask_);
    dlg->gatewayText->SetValue(gw_);
    dlg->dhcpCheck->SetValue(dhcp_);
    // The press goes through the dialog's own handler, so its field checks run. Returning wxID_OK
    // directly would skip them.
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dlg->GetEventHandler()->ProcessEvent(ok);
    // Passes on what the handler decided: if it refuses a field, the caller does not see wxID_OK.
    return dlg->GetReturnCode();
  }
  std::string ip_, mask_, gw_;
  bool dhcp_;
  std::string* shownIp_;
};

// Checks a box by its title and parent, not by its text, and answers with the given id.
struct Answer : wxExpectModalBase<wxMessageDialog, Answer> {
  Answer(std::string caption, int id, wxWindow* parent) : caption_(std::move(caption)), id_(id), parent_(parent) {}
  int OnInvoked(wxMessageDialog* dlg) const override {
    EXPECT_EQ(fromWx(dlg->GetTitle()), caption_);
    EXPECT_EQ(dlg->GetParent(), parent_);  // centred on the main window
    return id_;
  }
  std::string caption_;
  int id_;
  wxWindow* parent_;
};

struct GivePassword : wxExpectModalBase<wxPasswordEntryDialog, GivePassword> {
  int OnInvoked(wxPasswordEntryDialog* dlg) const override {
    dlg->SetValue("secret");
    return wxID_OK;
  }
};

}  // namespace

TEST(IpDialog, EveryInvalidFieldGetsItsBoxAndTheDialogStaysOpen) {
  myGetIPDialog dlg(nullptr, "Please enter the networking options.", "Ip-Address:", "IP / DHCP Configuration");
  EXPECT_EQ(fromWx(dlg.GetTitle()), "IP / DHCP Configuration");
  // Each field is wrong in its own way: three parts instead of four, a part above 255, and a
  // letter.
  dlg.ipText->SetValue("192.168.1");
  dlg.netmaskText->SetValue("255.255.255.256");
  dlg.gatewayText->SetValue("x.1.2.3");
  // A known value that differs from wxID_OK, so the check after the boxes can tell that the
  // handler did not accept the input.
  dlg.SetReturnCode(0);
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  // One press must bring all three boxes in this order: the checks go on after the first bad
  // field.
  wxTEST_DIALOG(dlg.GetEventHandler()->ProcessEvent(ok), ExpectError("Please enter a correct IP-Address"),
                ExpectError("Please enter a correct Netmask"), ExpectError("Please enter a correct Gateway"));
  EXPECT_EQ(dlg.GetReturnCode(), 0);

  dlg.ipText->SetValue("192.168.1.+1");
  dlg.netmaskText->SetValue("255.255.255.0");
  dlg.gatewayText->SetValue("192.168.1.1");
  dlg.dhcpCheck->SetValue(true);
  dlg.GetEventHandler()->ProcessEvent(ok);
  EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
  // The address is handed over as typed: the plus sign is accepted and not normalised away.
  EXPECT_EQ(fromWx(dlg.ip), "192.168.1.+1");
  EXPECT_TRUE(dlg.useDhcp);
}

TEST(IpDialog, FreeAddressesAreOfferedAndAChoiceFillsTheAddress) {
  myGetIPDialog dlg(nullptr, "Please enter the networking options.", "Ip-Address:", "IP / DHCP Configuration");
  int progressCalls = 0;
  // Stands in for the network search. It reports each candidate once, so the calls counted must
  // equal kFreeAddressCandidates.
  dlg.searchFreeAddresses = [&](const kv::SearchProgress& progress) {
    kv::FreeAddressSearchResult r;
    for (int i = 1; i <= kv::kFreeAddressCandidates; ++i) {
      progress(i, kv::kFreeAddressCandidates);
      ++progressCalls;
    }
    r.ok = true;
    r.freeAddresses = {"10.1.2.7", "10.1.2.9"};
    return r;
  };
  wxCommandEvent search(wxEVT_BUTTON, dlg.searchButton->GetId());
  // An event built by hand names no sender, so the button is set as a real click would do.
  search.SetEventObject(dlg.searchButton);
  dlg.searchButton->GetEventHandler()->ProcessEvent(search);
  EXPECT_EQ(progressCalls, kv::kFreeAddressCandidates);
  // The button shows its whole label.
  dlg.Layout();
  EXPECT_GE(dlg.searchButton->GetSize().x, dlg.searchButton->GetBestSize().x);
  ASSERT_EQ(dlg.freeAddresses->GetCount(), 2u);
  // SetSelection sends no event, so the choice event follows by hand, with the index in SetInt.
  // Index 1 is the second address, 10.1.2.9.
  dlg.freeAddresses->SetSelection(1);
  wxCommandEvent chosen(wxEVT_CHOICE, dlg.freeAddresses->GetId());
  chosen.SetEventObject(dlg.freeAddresses);
  chosen.SetInt(1);
  dlg.freeAddresses->GetEventHandler()->ProcessEvent(chosen);
  EXPECT_EQ(fromWx(dlg.ipText->GetValue()), "10.1.2.9");

  // Without an adapter the search does not run; the user is told why.
  dlg.searchFreeAddresses = [](const kv::SearchProgress&) {
    kv::FreeAddressSearchResult r;
    r.error = "no Ethernet adapter with an address";
    return r;
  };
  wxTEST_DIALOG(dlg.searchButton->GetEventHandler()->ProcessEvent(search),
                ExpectError("no Ethernet adapter with an address"));
  // The failed search leaves the two addresses found before in the list.
  EXPECT_EQ(dlg.freeAddresses->GetCount(), 2u);
}

TEST_F(DevicePage, ConfigureIpSendsTheSettingsAndRescans) {
  kvsim::SimOptions o;
  o.loggers = 1;
  ASSERT_NO_FATAL_FAILURE(start(o));
  rescan();
  ASSERT_EQ(list->GetItemCount(), 1);
  const std::string oldIp = guitest::cellText(list, 0, 1);
  const std::string newIp = oldIp.substr(0, oldIp.rfind('.')) + ".9";
  // The details must be in first: a rescan is refused while reads run, and the check after Cancel
  // needs a serial that is no longer "---".
  ASSERT_TRUE(guitest::waitFor([&] { return allRead(); }, 20000));
  selectOnly({0});
  rightClick(0);

  // Cancel sends nothing and does not rescan.
  struct CancelIt : wxExpectModalBase<myGetIPDialog, CancelIt> {
    int OnInvoked(myGetIPDialog*) const override { return wxID_CANCEL; }
  };
  wxTEST_DIALOG(frame->runCommand(CMD_CONFIGURE_IP), CancelIt());
  EXPECT_EQ(guitest::cellText(list, 0, 1), oldIp);
  EXPECT_NE(guitest::cellText(list, 0, 2), "---");  // not rescanned

  std::string shown;
  wxTEST_DIALOG(frame->runCommand(CMD_CONFIGURE_IP), FillIpDialog(newIp, "255.0.0.0", "127.0.0.1", false, &shown));
  EXPECT_EQ(shown, oldIp);
  // The command starts the scan itself, so only its end is awaited. Calling rescan() here would
  // hide a command that starts none.
  waitForScan();
  // The rescan lists the logger under its new address.
  ASSERT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(guitest::cellText(list, 0, 1), newIp);
  // Asks the simulated logger too, so a row that was merely rewritten would not pass.
  EXPECT_EQ(sim->loggers().at(0).address, newIp);
}

// Two hosts answer for one logger: its one row names both addresses, and "Configure IP" first
// asks which one is the logger's; the dialog then starts from the address chosen, and a cancelled
// question opens no dialog at all.
TEST_F(DevicePage, ConfigureIpOfALoggerAtTwoAddressesAsksWhichOne) {
  kvsim::SimOptions o;
  o.loggers = 2;
  o.overrides[2] = {"mac=0019A7000001"};  // a second host naming itself as logger 1
  ASSERT_NO_FATAL_FAILURE(start(o));
  rescan();
  ASSERT_EQ(list->GetItemCount(), 1) << "one logger, one row";
  ASSERT_TRUE(guitest::waitFor([&] { return allRead(); }, 20000));
  const std::string a = sim->loggers().at(0).address, b = sim->loggers().at(1).address;
  // The advice may arrive after the reads have ended, hence the wait. rfind with position 0 tests
  // for a prefix, so text after the two addresses does not matter.
  ASSERT_TRUE(guitest::waitFor([&] {
    return guitest::cellText(list, 0, kAdvice).rfind("2 addresses answer for this logger: " + a + ", " + b, 0) == 0;
  }, 5000)) << guitest::cellText(list, 0, kAdvice);
  selectOnly({0});
  rightClick(0);

  struct ChooseAddress : wxExpectModalBase<wxSingleChoiceDialog, ChooseAddress> {
    // A negative choice cancels the question; otherwise it is the index of the address to pick.
    explicit ChooseAddress(int choice) : choice_(choice) {}
    int OnInvoked(wxSingleChoiceDialog* dlg) const override {
      EXPECT_EQ(fromWx(dlg->GetTitle()), "Which address?");
      if (choice_ < 0) return wxID_CANCEL;
      dlg->SetSelection(choice_);
      return wxID_OK;
    }
    int choice_;
  };
  struct CancelIt : wxExpectModalBase<myGetIPDialog, CancelIt> {
    explicit CancelIt(std::string* shownIp) : shownIp_(shownIp) {}
    int OnInvoked(myGetIPDialog* dlg) const override {
      *shownIp_ = fromWx(dlg->ipText->GetValue());
      return wxID_CANCEL;
    }
    std::string* shownIp_;
  };
  // Only the question is expected, so an IP dialog opening after the cancel would fail the test.
  wxTEST_DIALOG(frame->runCommand(CMD_CONFIGURE_IP), ChooseAddress(-1));
  std::string shown;
  // The IP dialog is cancelled as well, so nothing is sent and the row still has both addresses
  // for the next round.
  wxTEST_DIALOG(frame->runCommand(CMD_CONFIGURE_IP), ChooseAddress(1), CancelIt(&shown));
  EXPECT_EQ(shown, b);
  // shown still holds b from the round before, so finding a proves that the choice decides the
  // address offered.
  wxTEST_DIALOG(frame->runCommand(CMD_CONFIGURE_IP), ChooseAddress(0), CancelIt(&shown));
  EXPECT_EQ(shown, a);
}

TEST_F(DevicePage, FirmwareUpdateRunsToFinishedAndCancelRestoresTheRow) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the password stays in memory
  kvsim::SimOptions o;
  o.loggers = 1;
  o.overrides[1] = {"inverters=0"};  // the short pause after the restart
  ASSERT_NO_FATAL_FAILURE(start(o));
  rescan();
  ASSERT_TRUE(guitest::waitFor([&] { return allRead(); }, 20000));
  selectOnly({0});
  // Must live until the update has ended, as the image lies in this directory.
  kvtest::TempDir dir;
  const std::string image = dir.file("fw.bin");
  kvtest::writeFile(image, "KVFW 3.9-77 " + std::string(1000, '\x5a'));  // a version the logger takes

  // No file chosen: nothing starts.
  wxTEST_DIALOG(frame->runCommand(CMD_FIRMWARE_UPDATE), ExpectFile(wxString(), wxID_CANCEL));
  EXPECT_TRUE(kv::firmwarePath.empty());
  EXPECT_EQ(kv::firmwareUpdatesRunning(), 0);

  // Confirmation cancelled: the row shows its normal advice again.
  wxCommandEvent key(wxEVT_MENU, CMD_FIRMWARE_UPDATE);  // what Ctrl+U sends
  // The comma expression keeps the event loop running inside wxTEST_DIALOG, so dialogs that come
  // up after the command has returned still meet their expectations. The extra parentheses make it
  // one macro argument.
  wxTEST_DIALOG((frame->GetEventHandler()->ProcessEvent(key),
                 guitest::waitFor([] { return kv::firmwareUpdatesRunning() == 0; }, 10000)),
                ExpectFile(image), GivePassword(), Answer("Apply Update?", wxID_CANCEL, frame));
  ASSERT_TRUE(guitest::waitFor([&] { return guitest::cellText(list, 0, kAdvice).empty(); }, 2000));
  EXPECT_EQ(list->GetItemBackgroundColour(0), wxColour(255, 255, 255));

  // Confirmed: the row goes through the update and ends green. The password was kept.
  wxTEST_DIALOG((frame->GetEventHandler()->ProcessEvent(key),
                 guitest::waitFor([&] { return guitest::cellText(list, 0, kAdvice) == "FW update uploading" ||
                                               guitest::cellText(list, 0, kAdvice) == "FW update rebooting " ||
                                               kv::firmwareUpdatesRunning() == 0; },
                                  10000)),
                ExpectFile(image), Answer("Apply Update?", wxID_OK, frame));
  // The wait above stops at the first sign of uploading or rebooting, or when a quick update is
  // already over. The rest, with the logger's restart, is awaited here. No password dialog was
  // expected, so a second prompt would have failed.
  ASSERT_TRUE(guitest::waitFor([&] { return kv::firmwareUpdatesRunning() == 0; }, 30000));
  // Gives the timer a pass to write the result into the row after the count of running updates has
  // dropped to zero.
  guitest::pump(200);
  // Compares the start only, since the time taken follows and varies.
  EXPECT_EQ(guitest::cellText(list, 0, kAdvice).rfind("FW update finished update took ", 0), 0u)
      << guitest::cellText(list, 0, kAdvice);
  EXPECT_EQ(list->GetItemBackgroundColour(0), wxColour(99, 255, 99));
  // Counts over the whole test: the cancelled confirmation uploaded nothing, the confirmed one
  // uploaded once.
  EXPECT_EQ(sim->firmwareUploads(), 1);
  EXPECT_EQ(kv::firmwarePath, image);
}
