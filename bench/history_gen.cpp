// Makes a device history in which one logger has N events (default 1,048,576: its one "seen"
// event doubled twenty times), for the memory figure of kvtool history --mac.
//   kv_history_gen PATH [N]
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/device_history.h"
#include "net/device_record.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kv_history_gen PATH [N]\n");
    return 2;
  }
  const std::string path = argv[1];
  const long long wanted = argc > 2 ? std::atoll(argv[2]) : 1048576;
  {
    kv::DeviceHistory history(path, nullptr, "bench");
    kv::DeviceRecord r = kv::makeDeviceRecord();
    kv::setField(r.mac, "0019A7000001");
    kv::setField(r.device, "2");
    kv::setField(r.index, "0");
    kv::setField(r.ip, "192.168.1.10");
    kv::setField(r.rtos, "RTX-4.73");
    kv::setField(r.serial, "1700001");
    kv::setField(r.firmware, "3.4-58");
    kv::setField(r.firmwareDate, "26.06.17");
    r.pingState = 2;
    r.infoState = 3;
    if (!history.recordScan({r}, 1700000000)) return 1;
  }
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  SQLite::Transaction transaction(db);
  long long count = db.execAndGet("SELECT count(*) FROM events").getInt64();
  while (count < wanted) {
    db.exec("INSERT INTO events(logger_id, time, kind, before, after, result, source)"
            " SELECT logger_id, time + id, kind, before, after, result, source FROM events LIMIT " +
            std::to_string(wanted - count));
    count = db.execAndGet("SELECT count(*) FROM events").getInt64();
  }
  transaction.commit();
  std::printf("%lld\n", count);
  return 0;
}
