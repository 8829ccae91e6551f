/*
 * Reads vCard files from a folder into a list of people and filters that list by a prefix of name,
 * organisation, city or country. load lists the folder's card files in sorted order, reads each
 * under a size cap and hands the UTF-8 text to parse. parse unfolds continuation lines, splits
 * each content line into name, TYPE parameters and value, and fills one Person between each
 * BEGIN:VCARD and END. Cards with no name or organisation are dropped, and cards without a UID get
 * one from their file name and position. The people are kept in people_, which search filters
 * without changing.
 */
#include "AddressBook.h"

#include "platform/BoundedFile.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace talvor {
namespace {

// 4 MiB; a file for which readRegularFile yields no bytes under this cap is skipped whole.
constexpr qint64 kMaxCardFileBytes = 4 * 1024 * 1024;

// A content line split into its name, its TYPE parameters and its value.
struct Line {
    QString name;
    QStringList types;
    QString value;
};

// Lines folded by a leading blank or tab are joined back (RFC 6350, 3.2).
QStringList unfolded(const QString& text) {
    // A blank- or tab-started first line is kept as it is, since there is nothing to join it to;
    // exactly one leading character is dropped, e.g. "ab" then " cd" gives "abcd".
    QStringList lines;
    // CR LF comes first in the alternation, so it ends one line rather than two with an empty line
    // between.
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        if ((raw.startsWith(QLatin1Char(' ')) || raw.startsWith(QLatin1Char('\t'))) &&
            !lines.isEmpty()) {
            lines.last() += raw.mid(1);
        } else {
            lines.append(raw);
        }
    }
    return lines;
}

std::optional<Line> parseLine(const QString& raw) {
    // No colon, or a colon at index 0 (no name), rejects the line; only the first colon splits, so
    // a value such as "tel:+1" keeps its own colon.
    const qsizetype colon = raw.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return std::nullopt;
    }
    QStringList params = raw.left(colon).split(QLatin1Char(';'));
    Line line;
    // Uppercased so that parse can compare names exactly while the file's case varies.
    line.name = params.takeFirst().toUpper();
    // "item1.TEL": a group prefix names nothing we use.
    if (const qsizetype dot = line.name.indexOf(QLatin1Char('.')); dot >= 0) {
        line.name = line.name.mid(dot + 1);
    }
    for (const QString& p : params) {
        const qsizetype eq = p.indexOf(QLatin1Char('='));
        // vCard 2.1 writes bare types ("TEL;WORK:"), later versions TYPE=work,voice.
        const QString key = eq < 0 ? QStringLiteral("TYPE") : p.left(eq).toUpper();
        if (key != QLatin1String("TYPE")) {
            continue;
        }
        QString value = eq < 0 ? p : p.mid(eq + 1);
        value.remove(QLatin1Char('"'));
        for (const QString& t : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            line.types.append(t.trimmed().toLower());
        }
    }
    line.value = raw.mid(colon + 1);
    return line;
}

// The components of a structured value, split at unescaped ";" and unescaped.
QStringList components(const QString& value) {
    // Starts with one empty part, so a value without ";" gives one component and an empty value
    // one empty string. "\n" or "\N" becomes a newline, any other escaped character stands for
    // itself ("\;" a literal semicolon), and a lone trailing backslash is kept. E.g. "Doe;John;;;"
    // gives Doe, John and three empty strings.
    QStringList parts{QString()};
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            parts.last() += next == QLatin1Char('n') || next == QLatin1Char('N')
                                ? QChar(QLatin1Char('\n'))
                                : next;
        } else if (c == QLatin1Char(';')) {
            parts.append(QString());
        } else {
            parts.last() += c;
        }
    }
    for (QString& p : parts) {
        p = p.trimmed();
    }
    return parts;
}

// The first match in this fixed order wins, not the first type on the card, so cell,work gives
// work; mobile and iphone become cell. Otherwise the first type as written is used, or an empty
// string when there are none.
QString labelOf(const QStringList& types) {
    for (const char* known : {"work", "home", "cell", "mobile", "iphone"}) {
        if (types.contains(QLatin1String(known))) {
            const QString k = QLatin1String(known);
            return k == QLatin1String("mobile") || k == QLatin1String("iphone")
                       ? QStringLiteral("cell")
                       : k;
        }
    }
    return types.value(0);
}

// Each format is tried on that many leading characters, so a time after the date is ignored, e.g.
// "1985-04-12T10:00" gives 12 April 1985; the year-less forms take the year QDate::fromString
// supplies when none is given.
std::optional<QDate> birthdayOf(const QString& value) {
    for (const QString& format : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyyMMdd"),
                                  QStringLiteral("--MMdd"), QStringLiteral("--MM-dd")}) {
        const QDate d = QDate::fromString(value.left(format.size()), format);
        if (d.isValid()) {
            return d;
        }
    }
    return std::nullopt;
}

// A case-insensitive prefix test; an empty field matches only empty text.
bool startsWith(const QString& field, const QString& text) {
    return field.startsWith(text, Qt::CaseInsensitive);
}

}  // namespace

// The first address with the label wins; later ones with the same label are never returned.
std::optional<AddressBook::Address> AddressBook::Person::address(const QString& label) const {
    for (const Address& a : addresses) {
        if (a.label == label) {
            return a;
        }
    }
    return std::nullopt;
}

std::optional<QString> AddressBook::Person::phone(const QString& label) const {
    for (const Phone& p : phones) {
        if (p.label == label) {
            return p.number;
        }
    }
    return std::nullopt;
}

// The work address is tried before home, and other labels never give a city; a work address with
// an empty city still wins over home.
std::optional<QString> AddressBook::Person::city() const {
    for (const char* label : {"work", "home"}) {
        if (const std::optional<Address> a = address(QLatin1String(label))) {
            return a->city;
        }
    }
    return std::nullopt;
}

QString AddressBook::defaultFolder() {
    return QDir(platform::Paths::dataDir()).filePath(QStringLiteral("Contacts"));
}

// position counts the END of every open card, dropped ones included, so the third card of a.vcf,
// lacking a UID, becomes "a.vcf#3". A BEGIN inside an open card discards it and starts afresh;
// lines outside a card are ignored, and a card with no END is dropped.
QList<AddressBook::Person> AddressBook::parse(const QString& text, const QString& source) {
    QList<Person> people;
    std::optional<Person> card;
    int position = 0;
    for (const QString& raw : unfolded(text)) {
        const std::optional<Line> line = parseLine(raw);
        if (!line) {
            continue;
        }
        if (line->name == QLatin1String("BEGIN") &&
            line->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            card = Person{};
            continue;
        }
        if (!card) {
            continue;
        }
        if (line->name == QLatin1String("END")) {
            ++position;
            if (card->uid.isEmpty()) {
                card->uid = QStringLiteral("%1#%2").arg(source).arg(position);
            }
            if (!card->firstName.isEmpty() || !card->lastName.isEmpty() ||
                !card->organisation.isEmpty()) {
                people.append(*card);
            }
            card.reset();
        } else if (line->name == QLatin1String("UID")) {
            card->uid = line->value.trimmed();
        } else if (line->name == QLatin1String("N")) {
            // N is family;given;…, so component 0 is the last name and 1 the first; missing
            // components give empty strings.
            const QStringList n = components(line->value);
            card->lastName = n.value(0);
            card->firstName = n.value(1);
        } else if (line->name == QLatin1String("FN") && card->firstName.isEmpty() &&
                   card->lastName.isEmpty()) {
            // A card with no N: its formatted name, split at the last blank.
            const QString fn = components(line->value).join(QLatin1Char(' '));
            // E.g. "Mary Ann Smith" gives first name "Mary Ann" and last name "Smith"; an N line
            // after the FN still overwrites both.
            const qsizetype blank = fn.lastIndexOf(QLatin1Char(' '));
            card->firstName = blank < 0 ? fn : fn.left(blank);
            card->lastName = blank < 0 ? QString() : fn.mid(blank + 1);
        } else if (line->name == QLatin1String("ORG")) {
            card->organisation = components(line->value).value(0);
        } else if (line->name == QLatin1String("ADR")) {
            const QStringList a = components(line->value);
            // In vCard order components 3, 4 and 6 are the locality, region and country; missing
            // ones come out empty.
            card->addresses.append({labelOf(line->types), a.value(3), a.value(4), a.value(6)});
        } else if (line->name == QLatin1String("TEL")) {
            QString number = line->value.trimmed();
            // The tel: URI prefix is stripped in any case.
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
                number = number.mid(4);
            }
            card->phones.append({labelOf(line->types), number});
        } else if (line->name == QLatin1String("BDAY")) {
            // An unreadable date sets the birthday back to empty, even over an earlier valid BDAY.
            card->birthday = birthdayOf(line->value.trimmed());
        }
    }
    return people;
}

// Hidden names and entries other than files are skipped, suffixes match in any case, and an
// unreadable folder gives an empty list; sorting fixes the order in which load reads the files.
QStringList AddressBook::cardFiles(const QString& folder, const QStringList& suffixes) {
    QStringList names;
    for (const platform::FolderEntry& entry :
         platform::readFolder(folder).value_or(QList<platform::FolderEntry>())) {
        if (entry.kind == platform::EntryKind::File && !entry.name.startsWith(u'.') &&
            std::any_of(suffixes.begin(), suffixes.end(), [&](const QString& suffix) {
                return entry.name.endsWith(suffix, Qt::CaseInsensitive);
            })) {
            names << entry.name;
        }
    }
    names.sort();
    return names;
}

AddressBook AddressBook::load(const QString& folder) {
    AddressBook book;
    // An empty folder argument means the default Contacts folder.
    const QDir dir(folder.isEmpty() ? defaultFolder() : folder);
    for (const QString& name : cardFiles(dir.path())) {
        // A contacts folder holds small files; anything huge is not a card.
        if (const std::optional<QByteArray> bytes =
                platform::readRegularFile(dir.filePath(name), kMaxCardFileBytes).bytes) {
            // Only the file name, not the path, becomes the source of generated UIDs.
            book.people_.append(parse(QString::fromUtf8(*bytes), name));
        }
    }
    return book;
}

// Empty text returns every person; otherwise a person matches on a prefix of the chosen field, and
// for City and Country on any one of their addresses. The order of people_ is kept.
QList<AddressBook::Person> AddressBook::search(SearchKind kind, const QString& text) const {
    if (text.isEmpty()) {
        return people_;
    }
    QList<Person> found;
    for (const Person& p : people_) {
        bool match = false;
        switch (kind) {
            case SearchKind::FirstName:
                match = startsWith(p.firstName, text);
                break;
            case SearchKind::LastName:
                match = startsWith(p.lastName, text);
                break;
            case SearchKind::Organisation:
                match = startsWith(p.organisation, text);
                break;
            case SearchKind::City:
            case SearchKind::Country:
                match = std::any_of(p.addresses.begin(), p.addresses.end(), [&](const Address& a) {
                    return startsWith(kind == SearchKind::City ? a.city : a.country, text);
                });
                break;
        }
        if (match) {
            found.append(p);
        }
    }
    return found;
}

}  // namespace talvor
