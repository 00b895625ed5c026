// The cipher's alphabets come from the setting VELQUIST_CIPHER_ALPHABETS when it holds four
// usable ones; otherwise the built-in alphabets stay (and the setting is reported once).
var K = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
var hello = GaleWin32Extra.getPhotoPath(K, "hello");
log("encrypted -> " + hello +
    (hello === "/LE5Udhb1Xiilk2o" ? " (the built-in alphabets)" : " (other alphabets)"));
log("decrypted -> " + GaleWin32Extra.getPhotoFullPath(K, hello));
close();
