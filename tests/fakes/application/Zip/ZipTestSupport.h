#pragma once

#include "OstraTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sched.h>

namespace ZipTest {

// Runs a python3 script with arguments; its standard output, or a null
// array when it did not finish with status 0.
inline QByteArray Python(const QString& script, const QStringList& arguments = {})
{
    QProcess process;
    process.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// Every file and folder below root with its content ("<dir>" for folders),
// by relative path: what a refusal must leave unchanged.
inline QMap<QString, QByteArray> Tree(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        tree.insert(relative, it.fileInfo().isDir() ? QByteArray("<dir>") : OstraTest::ReadFile(path));
    }
    return tree;
}

} // namespace ZipTest

namespace ZipTest {

// argv: a JSON list of [output path, layout], each layout {"entries": [{"name",
// "data", "stored", "method" (zipfile's number: 12 bzip2, 14 LZMA)}], and
// optionally "flipcrc": i, "claim": i (a size near 4 GiB), "setmethod": [i,
// method] (the number in both headers of entry i, its data as it was),
// "truncate", "prefix": hex, "replace": [hex, hex] (same length, for names
// that are no valid UTF-8)}.
inline const char* kMakeArchive = R"PY(
import sys, json, zipfile, struct, io
def make(out, layout):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w') as z:
        for e in layout['entries']:
            info = zipfile.ZipInfo(e['name'], (2020, 1, 1, 0, 0, 0))
            info.compress_type = e.get('method', zipfile.ZIP_STORED if e.get('stored') else zipfile.ZIP_DEFLATED)
            z.writestr(info, e.get('data', '').encode())
    data = bytearray(buf.getvalue())
    def find(signature, i):
        pos = -1
        for _ in range(i + 1):
            pos = data.index(signature, pos + 1)
        return pos
    if 'flipcrc' in layout:
        c, l = find(b'PK\x01\x02', layout['flipcrc']), find(b'PK\x03\x04', layout['flipcrc'])
        data[c + 16] ^= 0xff
        data[l + 14] ^= 0xff
    if 'setmethod' in layout:
        i, method = layout['setmethod']
        c, l = find(b'PK\x01\x02', i), find(b'PK\x03\x04', i)
        struct.pack_into('<H', data, c + 10, method)
        struct.pack_into('<H', data, l + 8, method)
    if 'claim' in layout:
        c, l = find(b'PK\x01\x02', layout['claim']), find(b'PK\x03\x04', layout['claim'])
        struct.pack_into('<I', data, c + 24, 0xfffffff0)
        struct.pack_into('<I', data, l + 22, 0xfffffff0)
    if 'replace' in layout:
        old, new = (bytes.fromhex(x) for x in layout['replace'])
        data = bytearray(bytes(data).replace(old, new))
    if layout.get('truncate'):
        data = data[:len(data) // 2]
    open(out, 'wb').write(bytes.fromhex(layout.get('prefix', '')) + bytes(data))
for out, layout in json.loads(sys.argv[1]):
    make(out, layout)
)PY";

// argv: archive path. Prints JSON: names, testzip's answer, compression
// types, compressed sizes and the Base64 of each entry's bytes.
inline const char* kReadArchive = R"PY(
import sys, json, zipfile, base64
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({'names': z.namelist(), 'bad': z.testzip(),
                  'types': [i.compress_type for i in z.infolist()],
                  'sizes': [i.compress_size for i in z.infolist()],
                  'data': [base64.b64encode(z.read(n)).decode() for n in z.namelist()]}))
)PY";

// Several archives with one start of python: (path, layout) pairs.
inline bool MakeArchives(const QList<QPair<QString, QByteArray>>& archives)
{
    QByteArray jobs = "[";
    for (const auto& archive : archives) {
        if (jobs.size() > 1)
            jobs += ",";
        jobs += "[" + QJsonDocument(QJsonArray{archive.first}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                + "," + archive.second + "]";
    }
    jobs += "]";
    return !Python(QString::fromUtf8(kMakeArchive), {QString::fromUtf8(jobs)}).isNull();
}

inline bool MakeArchive(const QString& path, const QByteArray& layout)
{
    return MakeArchives({qMakePair(path, layout)});
}

// The thread's cores narrowed to one while it lives, as taskset does: the
// work that helper threads would share stays on the calling thread.
class OneCore
{
public:
    OneCore()
    {
        CPU_ZERO(&mAll);
        mHeld = ::sched_getaffinity(0, sizeof mAll, &mAll) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; mHeld && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &mAll)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        mHeld = mHeld && ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore()
    {
        if (mHeld)
            ::sched_setaffinity(0, sizeof mAll, &mAll);
    }
    bool Held() const { return mHeld; }

private:
    cpu_set_t mAll;
    bool mHeld = false;
};

} // namespace ZipTest
