#pragma once
// The firmware update of a logger: one detached worker per logger asks for confirmation, uploads
// the image to the logger's web server as a multipart form (HTTP/1.1, Basic authorization), asks
// the logger to restart, waits and polls /base_vars.js until the logger answers again. Progress is
// the record's `firmwareState` (set with `changed` under recordsLock, so the list's timer shows
// it); observers may also get each state change and the end through callbacks. The worker's two
// questions ("Apply Update?", "Retry??") go through Prompts and block the worker until answered.
//
//   state 1 started ─confirm─► (connect) 2 reading image ─► 3 uploading ─302─► 4 restarting
//        ─pause─► 5 installing ─/base_vars.js answers─► 7 finished
//   once finished, the details are read again: a firmware text equal to the one read before the
//   update means it did not take (state 7 with `firmwareUnchanged`, outcome Unchanged);
//   cancel → 0;  upload not answered with 302 → "Retry??": OK → 0, Cancel → 8;
//   logger not back within the polling limit → 9;  a failed connection, an unreadable image or
//   a transport error ends the worker and keeps the state it reached (1, 2, 3 or 4).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/prompts.h"
#include "net/credentials.h"
#include "net/device_record.h"
#include "net/endpoints.h"

namespace kv {

class Settings;
class DeviceHistory;

enum FirmwareState : int {
  FirmwareIdle = 0,
  FirmwareStarted = 1,
  FirmwareReadingImage = 2,
  FirmwareUploading = 3,
  FirmwareRestarting = 4,
  FirmwareInstalling = 5,
  FirmwareFinished = 7,
  FirmwareGivenUp = 8,
  FirmwareNotBack = 9,  // the logger did not answer again within the polling limit
};

// How a worker ended.
enum class FirmwareOutcome {
  Finished,         // state 7
  Unchanged,        // state 7, but the logger reports the firmware it had before
  Cancelled,        // confirmation cancelled: state 0
  NoConnection,     // state 1 or 4 kept
  ImageUnreadable,  // state 2 kept
  TransportError,   // writing or reading failed: state 3 or 4 kept
  UploadRefused,    // not answered with 302: state 0 (retry) or 8 (given up)
  NotBack,          // polling limit reached: state 9
  NotStarted,       // the worker was given an unusable job: nothing done
};
const char* firmwareOutcomeText(FirmwareOutcome outcome);

inline constexpr const char* kFirmwareBoundary = "---------------------------9040894219264";
inline constexpr size_t kFirmwareBodyFixedBytes = 450;

// The multipart body around the image: everything before the image bytes and after them.
std::string firmwareBodyHead(const std::string& imagePath);
std::string firmwareBodyTail();
// The request lines before the body (ending with the empty line).
std::string firmwareUploadHeader(const std::string& ip, const std::string& authorization, size_t bodyLength);
// The restart request.
std::string firmwareRestartRequest(const std::string& ip);
// The whole upload request for an image already in memory (tests; the worker reads the file).
std::string buildFirmwareUpload(const std::string& ip, const std::string& authorization, const std::string& imagePath,
                                const std::string& image);

// The status of the upload's answer line: the number after the first word; -1 when there is none.
int parseUploadStatus(const std::string& line);

struct FirmwareUpdateOptions {
  Endpoints endpoints;           // HTTP port and the polling requests' time-outs
  int restartDelayMs = 500;      // before the restart request
  int longPauseMs = 20000;       // after the restart request, logger with inverters
  int shortPauseMs = 5000;       // the same without inverters
  int pollIntervalMs = 5000;
  int pollLimitMs = 600000;      // give up (state 9) when the logger is not back after this
  int uploadTimeoutMs = 120000;  // sending the upload and waiting for its answer line

  // Endpoints from `endpoints`; the polling limit from "firmware.poll_limit_seconds" (default 600).
  static FirmwareUpdateOptions fromSettings(const Settings& settings, const Endpoints& endpoints);
};

struct FirmwareEvents {
  // After every change of the record's firmwareState (the worker's thread; state 1 on the
  // thread that starts the update).
  std::function<void(int state)> stateChanged;
  // Once, when the worker ends (worker thread); `uploadStatus` is the upload's answer status or 0.
  std::function<void(FirmwareOutcome outcome, int finalState, int uploadStatus)> finished;
};

struct FirmwareJob {
  std::string imagePath;  // the worker's own copy
  // The address the update goes to where the logger answered from several (chooseLoggerAddress);
  // empty: the record's `ip`.
  std::string address;
  LoggerLogin login;      // its password is wiped once the upload request is built
  // Where the password came from: a login the logger refuses (401) is forgotten there, so the
  // next update asks again. May be null.
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Prompts> prompts;
  FirmwareUpdateOptions options;
  FirmwareEvents events;
  // Where the update is recorded when it ends (none: not recorded).
  std::shared_ptr<DeviceHistory> history;
};

// The firmware as the list shows it: firmware, a blank, firmware date.
std::string firmwareColumnText(const DeviceRecord& record);

// An update may start for the record: its details were read (infoState 3) and no update runs or
// was given up (firmwareState 0, 7 or 9).
bool firmwareUpdateAllowed(const DeviceRecord& record);

// Checks the record and the job, sets firmwareState 1 (with `changed`) and starts the detached
// worker, which shares the record. False, with the reason in `why`, when nothing was started.
bool startFirmwareUpdate(const std::shared_ptr<DeviceRecord>& record, FirmwareJob job, std::string* why = nullptr);

// Command 2003 once the file was chosen: `firmwarePath` = `imagePath`, then a worker for every
// record that may be updated (others are passed over). A logger that answered from several
// addresses is updated at the one `askAddress` names (chooseLoggerAddress); without it, or when
// the question is cancelled, it is passed over. Returns the number of workers started.
int startFirmwareUpdates(const std::vector<std::shared_ptr<DeviceRecord>>& selected, const std::string& imagePath,
                         const FirmwareJob& jobTemplate, Prompts* askAddress = nullptr);

// The worker itself (the thread body); expects firmwareState 1.
void putKVFirmware(std::shared_ptr<DeviceRecord> record, FirmwareJob job);

// Workers currently running (for a caller that must not drop their records' rows).
int firmwareUpdatesRunning();

// No second update of a logger (MAC, device and index) starts while one runs, whichever row it is
// started from. A record of a later scan of a logger whose update runs shows that update's state
// from now on (until it ends): true when it does.
bool showRunningUpdate(const std::shared_ptr<DeviceRecord>& record);

}  // namespace kv
