// base_vars.js of a simulated KalmoVik logger
var Serialnr = 4711
var KVTyp = "KV-200"
var Firmware = "3.1 Build 44"
var FirmwareDate = "2017-05-02"
var KVDatum = "06.07.17 12:00:00"
var AnzahlWR = 2
var WRInfo = new Array(2)
WRInfo[0] = new Array("WR_SIM","2000000",5000,0,"Inverter 0",2,0,0,0,0,6,0,0,0,0)
WRInfo[1] = new Array("WR_SIM","2000001",5000,0,"Inverter 1",2,0,0,0,0,6,0,0,0,0)
