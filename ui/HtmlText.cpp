#include "ui/HtmlText.h"

#include <QString>
#include <QTextDocument>
#include <QVariant>

namespace {

// A document that loads no resource at all: mail must not make the program
// read files or fetch addresses.
class CMailHtmlDocument : public QTextDocument {
protected:
    QVariant loadResource(int /*type*/, const QUrl& /*name*/) override { return {}; }
};

}  // namespace

std::string HtmlToPlainText(const std::string& html) {
    CMailHtmlDocument document;
    document.setHtml(QString::fromUtf8(html));
    QString text = document.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text.toStdString();
}
