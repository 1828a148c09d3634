"""What a user would write instead: one SMTP connection, one UPDATE per address.

send_python.py DB_FILE PORT COUNT -> prints the seconds the sending took.
"""
import smtplib
import sqlite3
import sys
import time
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

path, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
db = sqlite3.connect(path)
db.execute("DROP TABLE IF EXISTS contacts")
db.execute("CREATE TABLE contacts (email TEXT PRIMARY KEY, status TEXT, sdate TEXT)")
db.executemany("INSERT INTO contacts (email) VALUES (?)", (("person%d@example.net" % i,) for i in range(count)))
db.commit()
html = ""
while len(html) < 5000:
    html += "<p>Paragraph of the <b>newsletter</b>: news, offers and a few words more.</p>"
start = time.monotonic()
server = smtplib.SMTP("127.0.0.1", port)
for (address,) in db.execute("SELECT email FROM contacts WHERE status IS NULL").fetchall():
    message = MIMEMultipart("alternative")
    message["From"] = "Bench Sender <sender@example.org>"
    message["To"] = address
    message["Subject"] = "Monthly news"
    message.attach(MIMEText("news, offers and a few words more", "plain", "utf-8"))
    message.attach(MIMEText(html, "html", "utf-8"))
    server.sendmail("sender@example.org", [address], message.as_bytes())
    db.execute("UPDATE contacts SET status = 'SEND', sdate = date('now') WHERE email = ?", (address,))
    db.commit()
server.quit()
print("%.6f" % (time.monotonic() - start))
