// The ConfigAuth page with --workbench: files chosen in the dialogs are listed and checked.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include <cstdio>

#include "core/formats/cfg_auth.h"
#include "gui/gui_ids.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui_test_support.h"
#include "test_support.h"

namespace {

// A configuration file signed the way the loggers sign it.
std::string signedContent(const std::vector<std::string>& lines) {
  // The digest runs over prefix, lines and suffix with nothing between them. The CR LF ends are
  // added only to the text below, so they do not count towards the signature.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  EVP_DigestUpdate(ctx, kv::kCfgAuthPrefix.data(), kv::kCfgAuthPrefix.size());
  for (const auto& l : lines) EVP_DigestUpdate(ctx, l.data(), l.size());
  EVP_DigestUpdate(ctx, kv::kCfgAuthSuffix.data(), kv::kCfgAuthSuffix.size());
  unsigned char digest[16];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, digest, &n);
  EVP_MD_CTX_free(ctx);
  char hex[33];
  // Each call writes two digits and a NUL at 2 * i, and the next call overwrites that NUL. The
  // last one, for i = 15, lands on hex[32], the final element.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  out += std::string("AUTH ") + hex + "\r\n";
  return out;
}

// ProcessEvent handles the event at once instead of queueing it, so the lists can be checked as
// soon as this returns.
void click(KalmoVikToolkitFrame* frame, long id) {
  wxCommandEvent e(wxEVT_BUTTON, static_cast<int>(id));
  frame->GetEventHandler()->ProcessEvent(e);
}

// Keyed by the name after the last slash, so the files of a test need different names even across
// directories. Without a slash, rfind gives npos, adding 1 wraps to 0 and the whole cell is the
// key.
std::map<std::string, std::string> checkResults(wxListCtrl* list) {
  std::map<std::string, std::string> r;
  for (long i = 0; i < list->GetItemCount(); ++i)
    r[guitest::cellText(list, i, 0).substr(guitest::cellText(list, i, 0).rfind('/') + 1)] =
        guitest::cellText(list, i, 1);
  return r;
}

}  // namespace

TEST(ConfigAuthPage, DirectoryAndFilesAreListedAndChecked) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("good.dat"), signedContent({"[Anlage]", "Name=Dach"}));
  std::string changed = signedContent({"[Anlage]", "Name=Dach"});
  // Same length, and the AUTH line still holds the digest for "Dach", so only the comparison of
  // digests can tell this file from the good one.
  changed.replace(changed.find("Dach"), 4, "Dack");
  kvtest::writeFile(dir.file("changed.dat.save"), changed);
  kvtest::writeFile(dir.file("plain.txt"), "not a configuration\r\n");
  ::mkdir(dir.file("sub").c_str(), 0700);
  kvtest::writeFile(dir.file("sub/unsigned.DAT"), "[Anlage]\r\n");

  GuiOptions o;
  o.workbench = true;
  auto* frame = new KalmoVikToolkitFrame(nullptr, wxID_ANY, o);
  wxTEST_DIALOG(click(frame, ID_BUTTON4), wxExpectModal<wxDirDialog>(dir.path()));
  // good.dat, changed.dat.save and sub/unsigned.DAT are listed; plain.txt is passed over.
  ASSERT_EQ(frame->cfgAuthFiles->GetItemCount(), 3);
  EXPECT_EQ(guitest::cellText(frame->cfgAuthFiles, 0, 0), "1");
  EXPECT_EQ(guitest::cellText(frame->cfgAuthFiles, 0, 1), dir.file("sub/unsigned.DAT"));  // subdirectory first

  // A file chosen in the file dialog that is gone by the check is reported as ERROR, the others
  // are still checked.
  kvtest::writeFile(dir.file("gone.dat"), "[Anlage]\r\n");
  wxTEST_DIALOG(click(frame, ID_BUTTON1), ExpectFile(dir.file("gone.dat")));
  ASSERT_EQ(frame->cfgAuthFiles->GetItemCount(), 4);
  ::unlink(dir.file("gone.dat").c_str());
  click(frame, ID_BUTTON2);
  auto r = checkResults(frame->cfgAuthCheck);
  EXPECT_EQ(r["good.dat"], "OK");
  EXPECT_EQ(r["changed.dat.save"], "NOK");
  EXPECT_EQ(r["unsigned.DAT"], "NOAUTH");
  EXPECT_EQ(r["gone.dat"], "ERROR");
  // count does not insert, while the [] lookups above would turn an absent file into an empty
  // string and fail the comparison.
  EXPECT_EQ(r.count("plain.txt"), 0u);

  // Cancelling the directory dialog adds nothing; "anpassen" changes nothing.
  wxTEST_DIALOG(click(frame, ID_BUTTON4), wxExpectModal<wxDirDialog>(wxString(), wxID_CANCEL));
  EXPECT_EQ(frame->cfgAuthFiles->GetItemCount(), 4);
  click(frame, ID_BUTTON3);
  EXPECT_EQ(frame->cfgAuthModify->GetItemCount(), 0);
  // Destroy only schedules the deletion of a top-level window; pumping the event loop lets it
  // happen before the next test.
  frame->Destroy();
  guitest::pump(10);
}
