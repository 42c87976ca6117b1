// Qt's own texts in the interface's language (see qttranslations.h).
#include "app/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>
#include <memory>

namespace tv::app {

namespace {

// The language files whose id names a language Qt is translated into.
struct QtLocale {
    std::u16string_view languageId;
    std::string_view locale;
};
constexpr QtLocale kQtLocales[] = {
    {u"russian", "ru"},
};

// Texts of Qt's translation that give two controls of one of Qt's dialogs
// the same access letter, with another letter for one of them.
struct LetterFix {
    std::string_view locale;
    const char* context;
    const char* source;
    const char16_t* text;
};
constexpr LetterFix kLetterFixes[] = {
    // The printer dialog's Print (Печать) and Options (Параметры).
    {"ru", "QPrintDialog", "&Options >>", u"Пара&метры >>"},
    {"ru", "QPrintDialog", "&Options <<", u"Пара&метры <<"},
};

// Qt's translation for a locale with the fixes above.
class QtTranslation : public QTranslator {
public:
    explicit QtTranslation(std::string_view locale) : locale_(locale) {}
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override {
        for (const LetterFix& fix : kLetterFixes)
            if (fix.locale == locale_ && context && sourceText && std::strcmp(fix.context, context) == 0 &&
                std::strcmp(fix.source, sourceText) == 0)
                return QString::fromUtf16(fix.text);
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }

private:
    std::string_view locale_;
};

// The installed translation; the application keeps a pointer to it.
std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

std::string_view QtLocaleOfLanguage(std::u16string_view languageId) {
    for (const QtLocale& l : kQtLocales)
        if (l.languageId == languageId) return l.locale;
    return {};
}

bool UseQtTranslations(std::u16string_view languageId) {
    std::unique_ptr<QTranslator>& installed = Installed();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const std::string_view locale = QtLocaleOfLanguage(languageId);
    if (locale.empty()) return true;
    // qtbase holds the texts of the widgets, dialogs and standard buttons.
    auto translator = std::make_unique<QtTranslation>(locale);
    const QString name = QStringLiteral("qtbase_") + QString::fromLatin1(locale.data(), static_cast<qsizetype>(locale.size()));
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
    if (!QCoreApplication::installTranslator(translator.get())) return false;
    installed = std::move(translator);
    return true;
}

}  // namespace tv::app
