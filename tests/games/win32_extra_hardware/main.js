// The fingerprint of a fake machine (VELQUIST_HARDWARE_ROOT stands for "/"): its keys in order,
// the number forms, the escaped serial and its digest. The processor fields are this machine's
// own, so only their form is shown.
var text = GaleWin32Extra.GetHardwareInfo();
var info = JSON.parse(text);
log("keys -> " + Object.keys(info).join(","));
log("version numbers bare -> " + /"dw_major_version":0,"dw_minor_version":0,"dw_build_number":0,"dw_platform_id":0,/.test(text));
log("cpu_manufacture -> " + (typeof info.cpu_manufacture) + " of " + info.cpu_manufacture.length);
log("cpu_type is text -> " + (typeof info.cpu_type));
log("cpu_freq quoted number -> " + /"cpu_freq":"-?[0-9]+"/.test(text));
["Hash", "os_name", "disk_serial_number", "network_name", "network_description", "debug_port",
 "network_mac"].forEach(function (key) { log(key + " -> " + JSON.stringify(info[key])); });
log("serial escaped in the text -> " + (text.indexOf('"disk_serial_number":"WD-\\"X\\"\\\\12"') >= 0));
close();
