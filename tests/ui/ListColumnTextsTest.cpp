// The list's sender and subject columns show every character of a header as
// it is, those without a CP932 form included, raw 8-bit text in the charset
// the message declares.

#include <QTest>
#include <vector>

#include "support/qt/QtTestMain.h"
#include "ui/Panes.h"

using mailrecords::Mail;

class ListColumnTextsTest : public QObject {
    Q_OBJECT

private slots:
    void senderAndSubjectInUnicode() {
        Panes p;
        std::vector<Mail> mails(4);
        mails[0].from = "=?ISO-8859-1?Q?Andr=E9_Dupont?= <andre@example.fr>";
        mails[0].subject = "=?ISO-8859-1?Q?Caf=E9_r=E9servation?=";
        mails[1].from = "=?ks_c_5601-1987?B?sei5zrz2?= <minsu@example.kr>";
        mails[1].subject = "=?UTF-8?B?5YaZ55yf44KS6YCB44KK44G+44GZ8J+Ttw==?=";
        mails[2].from = "Taro <taro@example.jp>, Hanako <hanako@example.jp>";
        mails[2].subject = "Quiz: is 1+1=?2";
        // A Chinese bounce: raw GB2312, as its Content-Type says.
        mails[3].from = "\xD5\xC5\xC8\xFD <zhang@example.cn>";
        mails[3].subject = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4";
        mails[3].extraLines = {"Content-Type: text/plain; charset=gb2312\r\n"};
        p.Load(mails);

        const char* expected[][2] = {
            {"André Dupont  <andre@example.fr>", "Café réservation"},
            {"김민수  <minsu@example.kr>", "写真を送ります📷"},
            {"Taro  <taro@example.jp> 他1件", "Quiz: is 1+1=?2"},
            {"张三  <zhang@example.cn>", "简体中文"},
        };
        QCOMPARE(p.list->GetItemCount(), 4);
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(p.list->GetItemText(row, 5), QString::fromUtf8(expected[row][0]));
            QCOMPARE(p.list->GetItemText(row, 6), QString::fromUtf8(expected[row][1]));
        }
    }
};

#include "ListColumnTextsTest.moc"
SPOOLIX_QTEST(ListColumnTextsTest);
