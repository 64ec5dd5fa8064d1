// The code add-in catalogue, and the images and sprites the page's programs use.
#include "blockcoding/SenseAndControlViewModel.h"

#include "support/FileManager.h"
#include "request/ParamReader.h"
#include "JSON/JSONHelper.h"

#include "Zelka/IInterface.h"
#include "Zelka/IZelka.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QtDebug>

namespace {

using Allocator = SenseAndControlViewModel::Allocator;

// Malformed numbers read as 0.
int IntegerAttribute(const QDomElement& element, const char* name)
{
    // An absent attribute reads as an empty string and so also gives 0, which is why callers that
    // must tell "missing" from 0 test hasAttribute first.
    return element.attribute(QLatin1String(name)).toInt();
}

// The type is compared as a bare integer because the catalogue stores it as a number. Without a
// hardware object the answer is false, so a category that requires an interface is then left out.
bool HasInterfaceOfType(int type)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return false;
    for (Zelka::IInterface* hardwareInterface : hardware->GetInterfaces())
        if (hardwareInterface && int(hardwareInterface->GetInterfaceType()) == type)
            return true;
    return false;
}

// Keeps the order and any duplicates of the list. An empty list still hands over an empty array
// under the given name.
void WriteSprites(rapidjson::Value& result, const char* name, const QList<SenseAndControlViewModel::Sprite>& sprites,
                  Allocator& allocator)
{
    rapidjson::Value list(rapidjson::kArrayType);
    for (const SenseAndControlViewModel::Sprite& sprite : sprites) {
        rapidjson::Value entry(rapidjson::kObjectType);
        JSONHelper::WriteQString(entry, "name", sprite.first, allocator);
        // The cast selects RapidJSON's int64_t constructor, whatever integer type the pair holds.
        entry.AddMember(rapidjson::Value("id", allocator), rapidjson::Value(static_cast<int64_t>(sprite.second)),
                        allocator);
        // PushBack moves the entry and leaves it null, so each pass has to build a new object.
        list.PushBack(entry, allocator);
    }
    JSONHelper::WriteJSONValue(result, name, list, allocator);
}

} // namespace

// The return value is true even when there is no catalogue. That outcome goes into the JSON result
// instead.
bool SenseAndControlViewModel::HandleGetCodeAddInCatalogue(const rapidjson::Value&, rapidjson::Value& result,
                                                           Allocator& allocator)
{
    const bool found = GetCategorizedTorvuAddInsAsJSON(result, allocator);
    JSONHelper::WriteBool(result, JSONKey_result, found, allocator);
    return true;
}

// A missing fileName fails the request with false. A name that is present but not plain is still
// answered: "a.png" is stored and reports true, while "../a.png" is not stored and reports false,
// and both return true.
bool SenseAndControlViewModel::HandleAddImage(const rapidjson::Value& params, rapidjson::Value& result,
                                              Allocator& allocator)
{
    ParamReader read(params);
    QString name;
    if (!read.RequireString("fileName", name))
        return false;
    // Only names inside the images folder are kept.
    const bool plain = IsPlainFileName(name);
    if (plain)
        mImages.append(name);
    JSONHelper::WriteBool(result, JSONKey_result, plain, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleGetImages(const rapidjson::Value&, rapidjson::Value& result,
                                               Allocator& allocator)
{
    GetImages(result, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleAddSprite(const rapidjson::Value& params, rapidjson::Value& result,
                                               Allocator& allocator)
{
    return AddSprite(params, mSprites, result, allocator);
}

bool SenseAndControlViewModel::HandleAddGroupSprite(const rapidjson::Value& params, rapidjson::Value& result,
                                                    Allocator& allocator)
{
    return AddSprite(params, mGroupSprites, result, allocator);
}

// Shared by both add handlers, which differ only in the list they pass in. Both parameters are
// read before the append, so a request that lacks one leaves the list as it was.
bool SenseAndControlViewModel::AddSprite(const rapidjson::Value& params, QList<Sprite>& sprites,
                                         rapidjson::Value& result, Allocator& allocator)
{
    ParamReader read(params);
    QString name;
    const rapidjson::Value* id = nullptr;
    // The id is looked up only once the name was found. GetInt64 below relies on the Int64 type
    // asked for here.
    if (!read.RequireString("name", name) || !(id = read.Require("id", ParamReader::Type::Int64)))
        return false;
    sprites.append(Sprite(name, id->GetInt64()));
    JSONHelper::WriteBool(result, JSONKey_result, true, allocator);
    return true;
}

bool SenseAndControlViewModel::HandleGetSprites(const rapidjson::Value&, rapidjson::Value& result,
                                                Allocator& allocator)
{
    GetSprites(result, allocator);
    return true;
}

// Returns false with the result untouched when the index is missing, cannot be opened, is not
// well-formed XML, or leaves no category with an add-in. The array is attached only as the last
// step, so a partial catalogue is not handed out.
bool SenseAndControlViewModel::GetCategorizedTorvuAddInsAsJSON(rapidjson::Value& result, Allocator& allocator)
{
    // The trailing slash matters: the folder is also put directly in front of each add-in's file
    // name further down.
    const QString folder =
            QString::fromStdString(FileManager::getInstance()->getApplicationResourcesPath()) + QStringLiteral("/CodeAddIns/");
    const QString path = folder + QStringLiteral("codeIndex.xml");
    if (!FileManager::getInstance()->exists(path.toStdString()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    if (!document.setContent(&file))
        return false;
    const QDomElement root = document.documentElement();
    if (!root.firstChildElement(QStringLiteral("CodeAddIns")).isNull())
        qDebug() << "I see the Index Element";

    rapidjson::Value categories(rapidjson::kArrayType);
    // Visits direct children of the root only; a Category nested inside another element is not
    // found.
    for (QDomElement category = root.firstChildElement(QStringLiteral("Category")); !category.isNull();
         category = category.nextSiblingElement(QStringLiteral("Category"))) {
        const int index = IntegerAttribute(category, "Index");
        // InterfaceReq is optional. A category without it is kept on all hardware; one with
        // InterfaceReq="5" is kept only while some interface reports type 5.
        if (category.hasAttribute(QStringLiteral("InterfaceReq"))
            && !HasInterfaceOfType(IntegerAttribute(category, "InterfaceReq")))
            continue;
        rapidjson::Value items(rapidjson::kArrayType);
        for (QDomElement addIn = category.firstChildElement(QStringLiteral("AddIn")); !addIn.isNull();
             addIn = addIn.nextSiblingElement(QStringLiteral("AddIn"))) {
            rapidjson::Value item(rapidjson::kObjectType);
            // Each optional text or ID is written only if its attribute exists, so an absent ID is
            // not mistaken for ID 0.
            if (addIn.hasAttribute(QStringLiteral("TitleID")))
                JSONHelper::WriteInt(item, "TitleStringID", IntegerAttribute(addIn, "TitleID"), allocator);
            if (addIn.hasAttribute(QStringLiteral("Name")))
                JSONHelper::WriteQString(item, "TitleString", addIn.attribute(QStringLiteral("Name")), allocator);
            if (addIn.hasAttribute(QStringLiteral("DescID")))
                JSONHelper::WriteInt(item, "DescStringID", IntegerAttribute(addIn, "DescID"), allocator);
            if (addIn.hasAttribute(QStringLiteral("Desc")))
                JSONHelper::WriteQString(item, "DescString", addIn.attribute(QStringLiteral("Desc")), allocator);
            JSONHelper::WriteQString(item, "FileName", folder + addIn.attribute(QStringLiteral("FileName")), allocator);
            items.PushBack(item, allocator);
        }
        // A category without add-ins is dropped here, which lets the check after the loop treat an
        // empty array as "nothing to offer".
        if (items.Empty())
            continue;
        rapidjson::Value entry(rapidjson::kObjectType);
        JSONHelper::WriteInt(entry, "CategoryIndex", index, allocator);
        JSONHelper::WriteQString(entry, "CategoryName", category.attribute(QStringLiteral("Name")), allocator);
        if (category.hasAttribute(QStringLiteral("CategoryID")))
            JSONHelper::WriteInt(entry, "CategoryStringID", IntegerAttribute(category, "CategoryID"), allocator);
        JSONHelper::WriteJSONValue(entry, "CategoryItems", items, allocator);
        categories.PushBack(entry, allocator);
    }
    if (categories.Empty())
        return false;
    JSONHelper::WriteJSONValue(result, "CodeAddIns", categories, allocator);
    return true;
}

// Ends in a slash because GetImages appends the bare file name to it.
QString SenseAndControlViewModel::ImagesFolder()
{
    return QString::fromStdString(FileManager::getInstance()->getApplicationTempPath(std::string()))
           + QStringLiteral("/torvu_system/torvu/workbook/EPUB/images/");
}

// Both kinds of slash are refused on every platform. "a..b.png" passes, since dots count only when
// they are the whole name; "sub/a.png" does not.
bool SenseAndControlViewModel::IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// Writes one entry per stored name, in order, even when no data could be read for it. The files
// are read again on each call, so the result follows what is in the folder at that moment.
void SenseAndControlViewModel::GetImages(rapidjson::Value& result, Allocator& allocator)
{
    const QString folder = ImagesFolder();
    rapidjson::Value images(rapidjson::kArrayType);
    for (const QString& name : mImages) {
        rapidjson::Value entry(rapidjson::kObjectType);
        JSONHelper::WriteQString(entry, "fileName", name, allocator);
        // A name from a foreign workbook that leads out of the folder reads nothing.
        const std::string data = IsPlainFileName(name)
                                         ? FileManager::getInstance()->readImageDataBase64((folder + name).toStdString())
                                         : std::string();
        JSONHelper::WriteString(entry, "imageData", data, allocator);
        images.PushBack(entry, allocator);
    }
    JSONHelper::WriteJSONValue(result, "images", images, allocator);
}

// Both lists are written even when empty.
void SenseAndControlViewModel::GetSprites(rapidjson::Value& result, Allocator& allocator)
{
    WriteSprites(result, "groupSprites", mGroupSprites, allocator);
    WriteSprites(result, "sprites", mSprites, allocator);
}
