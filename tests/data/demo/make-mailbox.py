#!/usr/bin/env python3
"""Writes the sample mailbox of the demo (NN.eml, raw RFC 822 with CR LF):
Japanese subjects and senders in ISO-2022-JP and UTF-8 encoded words, plain
ASCII, read messages (Status: RO), a large message and one whose body lines
start with dots, and header forms that real mailers send: Latin-1 and emoji,
Korean labelled ks_c_5601-1987, raw 8-bit UTF-8, half-width katakana in
ISO-2022-JP, a character split between two encoded words, "=?" in a plain
subject and a From with two mailboxes; and bodies as mail is sent today:
quoted-printable, base64 (one longer than the ten lines fetched), HTML only,
multipart/alternative with an attachment named in RFC 2231, Shift_JIS. Run
it again after changing the messages below."""
import base64
import os
import quopri
import random

HERE = os.path.dirname(os.path.abspath(__file__))


CODECS = {"ISO-2022-JP": "iso2022_jp_ext", "UTF-8": "utf-8", "Shift_JIS": "cp932",
          "ks_c_5601-1987": "cp949"}


def b_word(text, charset="ISO-2022-JP"):
    return "=?%s?B?%s?=" % (charset, base64.b64encode(text.encode(CODECS[charset])).decode())


def split_b_words(text, cut, charset="UTF-8"):
    """Two B words of one text, cut after byte `cut` (inside a character) as
    some mailers do."""
    data = text.encode(CODECS[charset])
    return " ".join("=?%s?B?%s?=" % (charset, base64.b64encode(part).decode())
                    for part in (data[:cut], data[cut:]))


def q_word(text, charset="UTF-8"):
    out = []
    for byte in text.encode("utf-8" if charset == "UTF-8" else "latin-1"):
        c = chr(byte)
        if c == " ":
            out.append("_")
        elif c.isalnum() and byte < 128:
            out.append(c)
        else:
            out.append("=%02X" % byte)
    return "=?%s?Q?%s?=" % (charset, "".join(out))


def jis_body(text):
    return text.encode("iso2022_jp").decode("ascii")


def message(n, date, sender, subject, body, extra=()):
    headers = [
        "Return-Path: <bounce@example.jp>",
        "Message-ID: <demo-%02d@spoolix.example>" % n,
        "Date: %s" % date,
        "From: %s" % sender,
        "To: =?ISO-2022-JP?B?%s?= <demo@example.jp>" % base64.b64encode(
            "デモ 利用者".encode("iso2022_jp")).decode(),
        "Subject: %s" % subject,
        "MIME-Version: 1.0",
    ]
    headers.extend(extra)
    return "\r\n".join(headers) + "\r\n\r\n" + "\r\n".join(body) + "\r\n"


def large_body():
    rng = random.Random(19)
    data = bytes(rng.getrandbits(8) for _ in range(700_000))
    encoded = base64.encodebytes(data).decode().splitlines()
    return (["--b1", "Content-Type: text/plain; charset=ISO-2022-JP", "",
             jis_body("設計書の最新版を添付します。ご確認ください。"), "",
             "--b1", "Content-Type: application/pdf; name=\"design.pdf\"",
             "Content-Transfer-Encoding: base64", ""] + encoded + ["--b1--"])


def base64_lines(text):
    encoded = base64.b64encode(text.encode("utf-8")).decode()
    return [encoded[i:i + 76] for i in range(0, len(encoded), 76)]


def qp(text):
    return quopri.encodestring(text.encode("utf-8")).decode().replace("\n", "\r\n").rstrip("\r\n")


def mixed_alternative_body():
    plain = "中村です。\n明日の会議資料を添付します。\nHTML版のメールでも同じ内容をお送りしています。\n"
    html = "<p>中村です。</p><p>明日の<b>会議資料</b>を添付します。</p>"
    pdf = base64.b64encode(b"%PDF-1.4\n" + bytes(range(256)) * 40).decode()
    return (["--mix", "Content-Type: multipart/alternative; boundary=\"alt\"", "",
             "--alt", "Content-Type: text/plain; charset=UTF-8",
             "Content-Transfer-Encoding: quoted-printable", "", qp(plain), "",
             "--alt", "Content-Type: text/html; charset=UTF-8", "", html, "--alt--", "",
             "--mix", "Content-Type: application/pdf",
             "Content-Disposition: attachment;",
             " filename*=UTF-8''%E4%BC%9A%E8%AD%B0%E8%B3%87%E6%96%99.pdf",
             "Content-Transfer-Encoding: base64", ""] +
            [pdf[i:i + 76] for i in range(0, len(pdf), 76)] + ["--mix--"])


NEWSLETTER_HTML = (
    "<html><head><style>h1 { color: #c00; }</style></head><body>"
    "<h1>今週のおすすめ</h1><p>いつもご利用ありがとうございます。</p>"
    "<ul><li>季節のフルーツ 20% オフ</li><li>送料無料キャンペーン</li></ul>"
    "<p><img src=\"https://store.example.com/track.gif\" alt=\"\">配信停止はこちら &gt;</p>"
    "</body></html>\n")

LONG_REPORT = "".join("%d日目: 朝から町を歩き、昼は市場で食事をしました。夜は宿で写真を整理しました。\n" % day
                      for day in range(1, 15))

JIS = "Content-Type: text/plain; charset=ISO-2022-JP"
UTF8 = "Content-Type: text/plain; charset=UTF-8"

MESSAGES = [
    (b_word("山田 太郎") + " <taro@example.jp>", b_word("会議の資料について"),
     [jis_body("お疲れさまです。山田です。"), jis_body("明日の会議の資料をお送りします。"),
      jis_body("よろしくお願いします。")], [JIS, "Status: RO"]),
    ("Dovecot Announce <announce@example.org>", "Release notes for the spring update",
     ["Hello,", "", "the spring update is out. Highlights:", "- faster indexing",
      "- better logging"], ["Content-Type: text/plain; charset=us-ascii"]),
    (b_word("鈴木 花子", "UTF-8") + " <hanako@example.jp>",
     b_word("来週の打ち合わせの件（再送）", "UTF-8"),
     ["鈴木です。", "来週の打ち合わせですが、火曜日の午後はいかがでしょうか。"], [UTF8]),
    ("shop@example.com (" + b_word("通販ショップ") + ")", b_word("【重要】ご注文の発送のお知らせ"),
     [jis_body("ご注文ありがとうございます。"), jis_body("本日、商品を発送いたしました。")],
     [JIS, "Status: RO"]),
    ("noreply@bank.example.jp", q_word("お取引のお知らせ (自動送信)"),
     ["This is an automatic notice."], ["Content-Type: text/plain; charset=UTF-8", "Status: RO"]),
    (b_word("佐藤 一郎") + " <ichiro@example.jp>",
     b_word("プロジェクト進捗報告") + "\r\n " + b_word("（第３四半期・最終版）"),
     [jis_body("各位"), "", jis_body("第３四半期の進捗を報告します。")], [JIS]),
    ("=?ISO-8859-1?Q?Andr=E9_Dupont?= <andre@example.fr>", q_word("Café réservation", "ISO-8859-1"),
     [line.encode("latin-1").decode("utf-8", "surrogateescape") for line in
      ["Bonjour,", "la réservation est confirmée."]],
     ["Content-Type: text/plain; charset=ISO-8859-1", "Content-Transfer-Encoding: 8bit"]),
    (b_word("設計チーム") + " <design@example.jp>", b_word("設計書の最新版（添付あり）"),
     large_body(), ["Content-Type: multipart/mixed; boundary=\"b1\""]),
    ("Mailing List <ml@lists.example.org>", "[ml:1234] Dotted lines in plain text",
     ["A message whose lines begin with dots:", ".", ".hidden-file", "..double", "...", "end"],
     ["Content-Type: text/plain; charset=us-ascii", "Status: RO"]),
    (b_word("高橋 健") + " <ken@example.jp>", "Re: " + b_word("飲み会の日程"),
     [jis_body("高橋です。金曜日で大丈夫です。")], [JIS]),
    ("newsletter@example.net", "Weekly digest, vol. 12",
     ["Top stories this week", "1. ...", "2. ..."], ["Content-Type: text/plain; charset=us-ascii"]),
    (b_word("田中", "Shift_JIS") + " <tanaka@example.jp>", b_word("見積書送付のご案内", "Shift_JIS"),
     ["Shift_JIS encoded words in the header."], ["Content-Type: text/plain; charset=us-ascii"]),
    (b_word("システム管理者") + " <admin@example.jp>", b_word("メールボックスの容量が残りわずかです"),
     [jis_body("メールボックスの使用量が９５％を超えました。"), jis_body("不要なメールを削除してください。")],
     [JIS]),
    ("\"Support Desk\" <support@example.com>", "Your ticket #48213 has been updated",
     ["A reply was added to your ticket."], ["Content-Type: text/plain; charset=us-ascii",
                                              "Status: RO"]),
    (b_word("伊藤 美咲", "UTF-8") + " <misaki@example.jp>", b_word("写真を送ります📷", "UTF-8"),
     ["旅行の写真です。", "絵文字はCP932にない文字の例です。"], [UTF8]),
    (b_word("経理部") + " <keiri@example.jp>", b_word("経費精算の締め切りについて"),
     [jis_body("今月の経費精算は２５日締めです。")], [JIS]),
    ("spam@offers.example", "=?UTF-8?B?" + base64.b64encode("今だけ！限定セール".encode()).decode()
     + "?=", ["Buy now!"], [UTF8]),
    (b_word("渡辺 直樹") + " <naoki@example.jp>", b_word("ご無沙汰しております"),
     [jis_body("渡辺です。お元気ですか。"), jis_body("近いうちに食事でもいかがでしょう。")], [JIS]),
    (b_word("김민수", "ks_c_5601-1987") + " <minsu@example.kr>",
     b_word("회의 일정 안내 (會議)", "ks_c_5601-1987"),
     ["Korean text labelled ks_c_5601-1987, as Outlook sends it."],
     ["Content-Type: text/plain; charset=us-ascii"]),
    ("山本 由美 <yumi@example.jp>", "Re: 8ビットのまま届いた件名",
     ["Raw UTF-8 in the header, without encoded words."], [UTF8]),
    (b_word("ｹｰﾀｲ 太郎") + " <taro@mobile.example.jp>", b_word("ｹｰﾀｲからﾃｽﾄ送信"),
     [jis_body("携帯電話から送りました。")], [JIS]),
    ("Taro <taro@example.jp>, Hanako <hanako@example.jp>", "Quiz: is 1+1=?2",
     ["Two senders in one From."], ["Content-Type: text/plain; charset=us-ascii"]),
    (b_word("小林 誠", "UTF-8") + " <makoto@example.jp>",
     split_b_words("二つの符号化語にまたがる文字", 7),
     ["The subject is split inside a character."], [UTF8]),
    (b_word("中村 彩", "UTF-8") + " <aya@example.jp>", b_word("会議資料（HTML版と添付）", "UTF-8"),
     mixed_alternative_body(), ["Content-Type: multipart/mixed; boundary=\"mix\""]),
    ("Example Store <news@store.example.com>", b_word("今週のおすすめ商品", "UTF-8"),
     base64_lines(NEWSLETTER_HTML), ["Content-Type: text/html; charset=UTF-8",
                                    "Content-Transfer-Encoding: base64"]),
    (b_word("森 健太", "UTF-8") + " <kenta@example.jp>", b_word("旅行の報告（長文）", "UTF-8"),
     base64_lines(LONG_REPORT), [UTF8, "Content-Transfer-Encoding: base64"]),
    (b_word("総務課") + " <soumu@example.jp>", b_word("健康診断のご案内"),
     [line.encode("cp932").decode("utf-8", "surrogateescape") for line in
      ["健康診断は①～③の日程で行います。", "ﾊﾝｶｸ文字もそのまま送られてきます。"]],
     ["Content-Type: text/plain; charset=Shift_JIS", "Content-Transfer-Encoding: 8bit"]),
]


def main():
    for old in os.listdir(HERE):
        if old.endswith(".eml"):
            os.remove(os.path.join(HERE, old))
    for i, (sender, subject, body, extra) in enumerate(MESSAGES, start=1):
        date = "%s, %d Dec 2026 %02d:%02d:00 +0900" % (
            ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"][i % 7], i, 8 + i % 10, (i * 7) % 60)
        text = message(i, date, sender, subject, body, extra)
        with open(os.path.join(HERE, "%02d.eml" % i), "w", newline="", encoding="utf-8",
                  errors="surrogateescape") as f:
            f.write(text)


if __name__ == "__main__":
    main()
