/*
 * Builds a complete HTML text out of a Facts record and keeps no state. Html chooses one of two
 * sentences for the folder and one of two for the log file, depending on whether each is empty,
 * and joins them with fixed text. Facts reach the markup through Escaped, directly or by way of
 * Code.
 */
#include "NoPagePage.h"

namespace NoPagePage {

namespace {

QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString Code(const QString& text)
{
    return QStringLiteral("<code>") + Escaped(text) + QStringLiteral("</code>");
}

} // namespace

// A folder "/opt/res" gives "/opt/res/www/index.html". Without the empty check, no folder would
// give "/www/index.html", a path at the file system's root.
QString LookedFor(const QString& resourcesFolder)
{
    return resourcesFolder.isEmpty() ? QString() : resourcesFolder + QLatin1Char('/') + QLatin1String(kPageFile);
}

QString Html(const Facts& facts)
{
    const QString looked = facts.resourcesFolder.isEmpty()
                                   ? QStringLiteral("<p>No resources folder was found, so there was no page to look for.</p>")
                                   : QStringLiteral("<p>The program looked for the page at %1 and found no file there.</p>")
                                             .arg(Code(LookedFor(facts.resourcesFolder)));
    const QString log = facts.logFile.isEmpty()
                                ? QStringLiteral("<p>This run writes no log file.</p>")
                                : QStringLiteral("<p>The log file of this run is %1.</p>").arg(Code(facts.logFile));
    // The four values go in with one arg call, which fills the markers in a single pass: a
    // settings path that itself contains "%3" stays as it is, where chained calls would replace
    // it.
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                          "<title>Ostrana: no page installed</title>\n"
                          "<style>body { font-family: sans-serif; margin: 2em; max-width: 50em; } "
                          "code { word-break: break-all; }</style>\n"
                          "</head>\n<body>\n"
                          "<h1>No page is installed</h1>\n"
                          "<p>Ostrana is running, but the page it shows in this window is not installed, "
                          "so there is nothing else to show here.</p>\n")
           + looked
           + QStringLiteral("\n<p>The resources folder is set by the setting %1 in %2. Put the page "
                            "(a folder %3 with %4) into the resources folder, or set %1 to a folder "
                            "that has one, and start the program again.</p>\n")
                     .arg(Code(QStringLiteral("Paths/ResourcesFolder")), Code(facts.settingsFile),
                          Code(QStringLiteral("www")), Code(QStringLiteral("index.html")))
           + log + QStringLiteral("\n<p>Version %1.</p>\n</body>\n</html>\n").arg(Escaped(facts.version));
}

} // namespace NoPagePage
