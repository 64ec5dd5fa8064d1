// Console messages at known lines: the log shows the file name and line.
//
//
//
//
//
//
//
//
//
function warnX() {
    console.warn("x");
}
function infoY() {
    console.info("y");
}
function longWarning() {
    console.warn(new Array(202).join("w"));
}
