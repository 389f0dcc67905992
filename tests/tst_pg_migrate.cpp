// scadenzio-cli migrate: the encrypted file moved into a PostgreSQL database and back, the checks
// that keep Config.ini as it was when the copy is not the original, and the writing of strConn.
// The server tests need SZ_TEST_PG_URI (make test starts a throwaway cluster); each makes and drops
// a database of its own.
#include "ServerDatabase.h"
#include "TestEnv.h"

#include "CliMigrate.h"
#include "Schema.h"
#include "scadenzio/Database.h"
#include "scadenzio/Dialect.h"
#include "scadenzio/Error.h"
#include "scadenzio/Ini.h"
#include "scadenzio/Money.h"
#include "scadenzio/Paths.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using sz::Money;
using sz::db::Connection;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

int modeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// psql, as the firm's administrator would run it: the tests' own changes to the server go around
// the program's data layer.
bool psql(const QString& uri, const QString& sql, QString* out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                                     QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                     QStringLiteral("-d"), uri, QStringLiteral("-c"), sql});
    p.waitForFinished(30000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "psql:" << err;
        return false;
    }
    return true;
}

// Every value of a table with its kind, in ID order: equal lists are equal tables, byte for byte.
QStringList dump(Connection& c, const sz::schema::TableDef& def)
{
    QStringList cols;
    for (const auto& f : def.fields)
        cols << c.dialect().quoteName(f.FieldName);
    const auto r = c.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                               .arg(cols.join(QStringLiteral(", ")), c.dialect().quoteName(def.name),
                                    c.dialect().quoteName(QStringLiteral("ID"))));
    QStringList out;
    for (const auto& row : r.rows) {
        QStringList fields;
        for (const QVariant& v : row) {
            if (v.isNull())
                fields << QStringLiteral("NULL");
            else if (v.userType() == qMetaTypeId<Money>())
                fields << QStringLiteral("money:%1").arg(v.value<Money>().raw());
            else if (v.typeId() == QMetaType::QDate)
                fields << QStringLiteral("date:") + v.toDate().toString(Qt::ISODate);
            else if (v.typeId() == QMetaType::Bool)
                fields << QStringLiteral("bool:%1").arg(v.toBool());
            else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
                fields << QStringLiteral("int:%1").arg(v.toLongLong());
            else
                fields << QStringLiteral("text:") + QString::fromLatin1(v.toString().toUtf8().toHex());
        }
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

void compareDatabases(Connection& a, Connection& b)
{
    for (const auto& def : sz::schema::tables()) {
        const QStringList x = dump(a, def);
        const QStringList y = dump(b, def);
        if (x != y)
            qWarning().noquote() << def.name << "\n" << x.join(QLatin1Char('\n')) << "\n---\n" << y.join(QLatin1Char('\n'));
        QVERIFY2(x == y, qPrintable(def.name));
    }
}

// The tool's own folders (named after its program folder, not the test's), made by its upgrade.
QString installForCli(const TestEnv& env)
{
    const auto r = TestEnv::runCli({QStringLiteral("upgrade")}, env.home());
    if (r.code != 0)
        qWarning().noquote() << r.err;
    return env.documents() + QStringLiteral("/Scadenzio/DB/gestionale.mdb");
}

QString cliIni(const TestEnv& env)
{
    return env.configHome() + QStringLiteral("/Scadenzio/Config/Config.ini");
}

QString strConn(const TestEnv& env)
{
    return sz::readIniValue(cliIni(env), QStringLiteral("ConnectionString"), QStringLiteral("strConn"));
}

// A register with what a firm keeps: accented names, amounts with cents and ten-thousandths,
// empty fields, dates, multi-line notes, the letter log and a run of the letters.
void fillRegister(const QString& file)
{
    Connection c(file);
    const QString clients = QStringLiteral(
        "INSERT INTO t_clienti (RagioneSociale, Indirizzo, Localita, CAP, Provincia, IVA, Mail1, SospendiSolleciti, "
        "SospesoFino, TipoCliente) VALUES (:r, :i, :l, :cap, :p, :iva, :m, :s, :f, :t)");
    c.exec(clients, {{"r", "Società Agricola Perché S.r.l."}, {"i", "Via dell'Università 3"}, {"l", "Forlì"},
                     {"cap", "47121"}, {"p", "FC"}, {"iva", "01234567890"}, {"m", "amministrazione@esempio.it"},
                     {"s", true}, {"f", QDate(2027, 1, 31)}, {"t", "IMPRESA"}});
    c.exec(clients, {{"r", "ROSSI MARIO"}, {"i", QVariant()}, {"l", "Città di Castello"}, {"cap", QVariant()},
                     {"p", "PG"}, {"iva", QVariant()}, {"m", QVariant()}, {"s", false}, {"f", QVariant()},
                     {"t", "CONSUMATORE"}});
    // A gap in the IDs, as deleted rows leave one.
    c.exec(QStringLiteral("DELETE FROM t_clienti WHERE RagioneSociale = 'ROSSI MARIO'"));
    c.exec(clients, {{"r", "Ünsal & Cœur — Äpfel"}, {"i", "Piazza Sant'Agata, 1\tint. 2"}, {"l", "Bolzano"},
                     {"cap", "39100"}, {"p", "BZ"}, {"iva", QVariant()}, {"m", QVariant()}, {"s", QVariant()},
                     {"f", QVariant()}, {"t", QVariant()}});
    const QString credits = QStringLiteral(
        "INSERT INTO t_crediti (NumeroFattura, DataFattura, Scadenza, Importo, Incassato, Residuo, Note, Pagato, "
        "Cliente, Preavviso, ImportoTotale, Stato) VALUES (:n, :d, :s, :i, :inc, :r, :note, :p, :c, :pre, :t, :st)");
    for (int k = 0; k < 25; ++k) {
        const qint64 raw = 1234567 + k * 100001; // € 123,4567 and on, ten-thousandths included
        c.exec(credits, {{"n", QStringLiteral("FT %1/2026").arg(k + 1)}, {"d", QDate(2026, 1, 1).addDays(k * 7)},
                         {"s", QDate(2026, 3, 31).addDays(k)}, {"i", QVariant::fromValue(Money::fromRaw(raw))},
                         {"inc", k % 3 ? QVariant::fromValue(Money::fromCents(k * 1050)) : QVariant()},
                         {"r", QVariant::fromValue(Money::fromRaw(raw - (k % 3 ? k * 105000 : 0)))},
                         {"note", k == 4 ? QVariant(QStringLiteral("rate concordate:\r\n1ª rata € 50,00")) : QVariant()},
                         {"p", k % 5 ? "No" : "Sì"},
                         {"c", k % 2 ? "Ünsal & Cœur — Äpfel" : "Società Agricola Perché S.r.l."},
                         {"pre", k % 4 ? QVariant(QDate(2026, 4, 10)) : QVariant()},
                         {"t", QVariant::fromValue(Money::fromRaw(raw * 2))}, {"st", "APERTO"}});
    }
    c.exec(QStringLiteral("INSERT INTO t_crediti (NumeroFattura, Importo, Residuo) VALUES (:n, :i, :r)"),
           {{"n", "NC 1"}, {"i", QVariant::fromValue(Money::fromRaw(-4999999))},
            {"r", QVariant::fromValue(Money::fromRaw(0))}});
    c.exec(QStringLiteral("INSERT INTO t_invii (IDCredito, Cliente, NumeroFattura, DataFattura, Fase, Modo, DataOra, "
                          "File, Canale, Destinatari, Esito) VALUES (3, 'Ünsal & Cœur — Äpfel', 'FT 3/2026', :d, "
                          "'SOLLECITO1', 'DOCUMENTO', '2026-05-04 09:15:00', :f, 'EMAIL', 'a@b.it;c@d.it', "
                          "'NON INVIATA: 550 casella inesistente')"),
           {{"d", QDate(2026, 1, 15)}, {"f", "/home/ufficio/Documenti/Scadenzio/Archivio/2026/Sollecito 1°.pdf"}});
    c.exec(QStringLiteral("INSERT INTO t_esecuzioni (Inizio, Fine, Postazione, Avvio, %1, Inviate, NonInviate, "
                          "Errori, Esito) VALUES ('2026-05-04 09:15:00', NULL, 'UFFICIO-2', 'TIMER', 3, 2, 1, :e, "
                          "'INTERROTTA')")
               .arg(c.dialect().quoteName(QStringLiteral("Create"))),
           {{"e", "riga 1\nriga 2 «citazione»"}});
}

} // namespace

class TestPgMigrate : public QObject
{
    Q_OBJECT

private slots:
    void fileToServerAndBack();
    void nonEmptyServerRefused();
    void alteredCopyCaught();
    void changeAtCommitCaught();
    void serverWithOwnAuthority();
    void refusedBeforeAnyCopy();
    void connectionStringWritten();
};

// The file goes to the server and comes back as a new file: every table equal to the original,
// Config.ini following each step, and the server numbering new rows after the copied IDs.
void TestPgMigrate::fileToServerAndBack()
{
    NEED_SERVER();
    TestEnv env;
    const QString file = installForCli(env);
    fillRegister(file);
    ServerDatabase server;
    QVERIFY(server.ok());

    const auto to = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--to"), server.uri()});
    QVERIFY2(to.code == 0, qPrintable(to.err + to.out));
    QCOMPARE(strConn(env), server.uri());
    QVERIFY2(to.err.contains(QStringLiteral("t_crediti: 26 righe copiate")), qPrintable(to.err));
    QVERIFY2(to.err.contains(QStringLiteral("t_clienti: 2 righe copiate")), qPrintable(to.err));
    {
        Connection original(file);
        Connection onServer(server.uri());
        compareDatabases(original, onServer);
    }

    const QString back = env.home() + QStringLiteral("/indietro/gestionale.mdb");
    const auto from = TestEnv::runCli(
        {QStringLiteral("migrate"), QStringLiteral("--from"), server.uri(), QStringLiteral("--file"), back});
    QVERIFY2(from.code == 0, qPrintable(from.err + from.out));
    QCOMPARE(strConn(env), back);
    QCOMPARE(modeOf(back), 0600);
    {
        Connection original(file);
        Connection copy(back);
        compareDatabases(original, copy);
    }

    // New rows follow the highest copied ID on both sides, never colliding with a copied one.
    for (const QString& where : {server.uri(), back}) {
        Connection c(where);
        const qlonglong highest = c.scalar(QStringLiteral("SELECT MAX(ID) FROM t_crediti")).toLongLong();
        c.exec(QStringLiteral("INSERT INTO t_crediti (NumeroFattura) VALUES ('FT NUOVA')"));
        QCOMPARE(c.scalar(QStringLiteral("SELECT ID FROM t_crediti WHERE NumeroFattura = 'FT NUOVA'")).toLongLong(),
                 highest + 1);
    }
}

// A database that holds the program's tables already is never written into, nor is Config.ini.
void TestPgMigrate::nonEmptyServerRefused()
{
    NEED_SERVER();
    TestEnv env;
    const QString file = installForCli(env);
    fillRegister(file);
    ServerDatabase server;
    QVERIFY(server.ok());
    // Nor is an empty one taken for a register to bring back.
    const QString back = env.home() + QStringLiteral("/indietro.mdb");
    const auto nothing = TestEnv::runCli(
        {QStringLiteral("migrate"), QStringLiteral("--from"), server.uri(), QStringLiteral("--file"), back});
    QCOMPARE(nothing.code, 2);
    QVERIFY2(nothing.err.contains(QStringLiteral("non contiene le tabelle del programma")), qPrintable(nothing.err));
    QVERIFY(!QFileInfo::exists(back));

    QVERIFY(psql(server.uri(), QStringLiteral("CREATE TABLE t_crediti (id integer); INSERT INTO t_crediti VALUES (7)")));
    const QByteArray ini = "; impostazioni dell'ufficio\r\n[ConnectionString]\r\nstrConn=\r\n[Mail]\r\nCAFile=/etc/ca.pem\r\n";
    writeFile(cliIni(env), ini);

    const auto r = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--to"), server.uri()});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("contiene già le tabelle del programma (t_crediti)")), qPrintable(r.err));
    QCOMPARE(readFile(cliIni(env)), ini);
    QString rows;
    QVERIFY(psql(server.uri(), QStringLiteral("SELECT string_agg(id::text, ',') FROM t_crediti"), &rows));
    QCOMPARE(rows, QStringLiteral("7"));
}

// A copy the server changed on the way (here a trigger an administrator might have left, adding
// a ten-thousandth to every amount written) is caught by the sums: Config.ini stays, the tables
// made for the copy go, and once the trigger is gone the same command succeeds.
void TestPgMigrate::alteredCopyCaught()
{
    NEED_SERVER();
    TestEnv env;
    const QString file = installForCli(env);
    fillRegister(file);
    ServerDatabase server;
    QVERIFY(server.ok());
    QVERIFY(psql(server.uri(), QStringLiteral(R"(
CREATE FUNCTION szt_altera() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE k text;
BEGIN
  SELECT key INTO k FROM jsonb_each(to_jsonb(NEW)) WHERE lower(key) = 'importo';
  IF to_jsonb(NEW)->>k IS NOT NULL THEN
    NEW := jsonb_populate_record(NEW, jsonb_build_object(k, (to_jsonb(NEW)->>k)::bigint + 1));
  END IF;
  RETURN NEW;
END $$;
CREATE FUNCTION szt_aggancia() RETURNS event_trigger LANGUAGE plpgsql AS $$
DECLARE r record;
BEGIN
  FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() WHERE command_tag = 'CREATE TABLE' LOOP
    IF lower(r.object_identity) LIKE '%t\_crediti' OR lower(r.object_identity) LIKE '%"t\_crediti"' THEN
      EXECUTE 'CREATE TRIGGER szt_altera BEFORE INSERT ON ' || r.object_identity ||
              ' FOR EACH ROW EXECUTE FUNCTION szt_altera()';
    END IF;
  END LOOP;
END $$;
CREATE EVENT TRIGGER szt_aggancia ON ddl_command_end EXECUTE FUNCTION szt_aggancia();
)")));
    const QByteArray ini = readFile(cliIni(env));

    const auto r = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--to"), server.uri()});
    QCOMPARE(r.code, 1);
    // 26 amounts, one ten-thousandth each.
    QVERIFY2(r.err.contains(QStringLiteral("DIFFERENZA: tabella t_crediti, colonna Importo: file € ")), qPrintable(r.err));
    {
        Connection original(file);
        const qint64 sum = [&] {
            qint64 s = 0;
            for (const auto& row : original.query(QStringLiteral("SELECT Importo FROM t_crediti")).rows)
                s += row[0].value<Money>().raw();
            return s;
        }();
        const auto shown = [](qint64 raw) {
            QString s = Money::fromRaw(raw).toPlain(4);
            while (s.endsWith(QLatin1Char('0')) && s.size() - s.lastIndexOf(QLatin1Char(',')) > 3)
                s.chop(1);
            return s;
        };
        QVERIFY2(r.err.contains(QStringLiteral("colonna Importo: file € %1, server € %2").arg(shown(sum), shown(sum + 26))),
                 qPrintable(r.err));
    }
    QVERIFY(!r.err.contains(QStringLiteral("colonna Residuo")));
    QCOMPARE(readFile(cliIni(env)), ini);
    QString left;
    QVERIFY(psql(server.uri(),
                 QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tablename ILIKE 't\\_%'"),
                 &left));
    QCOMPARE(left, QStringLiteral("0"));

    QVERIFY(psql(server.uri(), QStringLiteral("DROP EVENT TRIGGER szt_aggancia")));
    const auto again = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--to"), server.uri()});
    QVERIFY2(again.code == 0, qPrintable(again.err + again.out));
    QCOMPARE(strConn(env), server.uri());
}

// A change the server makes only at commit (a deferred trigger) passes the check inside the
// transaction; the second one, through a new connection, catches it and the committed copy goes.
void TestPgMigrate::changeAtCommitCaught()
{
    NEED_SERVER();
    TestEnv env;
    const QString file = installForCli(env);
    fillRegister(file);
    ServerDatabase server;
    QVERIFY(server.ok());
    QVERIFY(psql(server.uri(), QStringLiteral(R"(
CREATE FUNCTION szt_dopo() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE k text;
BEGIN
  SELECT key INTO k FROM jsonb_each(to_jsonb(NEW)) WHERE lower(key) = 'residuo';
  EXECUTE format('UPDATE %s SET %I = %I + 1 WHERE id = $1', TG_RELID::regclass, k, k) USING NEW.id;
  RETURN NULL;
END $$;
CREATE FUNCTION szt_aggancia_dopo() RETURNS event_trigger LANGUAGE plpgsql AS $$
DECLARE r record;
BEGIN
  FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() WHERE command_tag = 'CREATE TABLE' LOOP
    IF lower(r.object_identity) LIKE '%t\_crediti' OR lower(r.object_identity) LIKE '%"t\_crediti"' THEN
      EXECUTE 'CREATE CONSTRAINT TRIGGER szt_dopo AFTER INSERT ON ' || r.object_identity ||
              ' DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION szt_dopo()';
    END IF;
  END LOOP;
END $$;
CREATE EVENT TRIGGER szt_aggancia_dopo ON ddl_command_end EXECUTE FUNCTION szt_aggancia_dopo();
)")));
    const QByteArray ini = readFile(cliIni(env));

    const auto r = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--to"), server.uri()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("DIFFERENZA: tabella t_crediti, colonna Residuo: file € ")), qPrintable(r.err));
    QVERIFY(!r.err.contains(QStringLiteral("colonna Importo")));
    QCOMPARE(readFile(cliIni(env)), ini);
    QString left;
    QVERIFY(psql(server.uri(),
                 QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tablename ILIKE 't\\_%'"),
                 &left));
    QCOMPARE(left, QStringLiteral("0"));
}

// TLS as the README sets it up: the server's certificate checked against the firm's own authority
// (the test cluster's) and its host name; another authority refused before anything is written.
void TestPgMigrate::serverWithOwnAuthority()
{
    NEED_SERVER();
    const QString ca = qEnvironmentVariable("SZ_TEST_PG_CA");
    if (ca.isEmpty())
        QSKIP("SZ_TEST_PG_CA is not set: the test cluster has no authority of its own");
    TestEnv env;
    installForCli(env);
    ServerDatabase server;
    QVERIFY(server.ok());
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=Altra autorita"), QStringLiteral("-keyout"), env.home() + QStringLiteral("/altra.key"),
                   QStringLiteral("-out"), env.home() + QStringLiteral("/altra.crt")});
    QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    const QByteArray ini = readFile(cliIni(env));

    const QString other = server.uri() + QStringLiteral("?sslmode=verify-full&sslrootcert=") + env.home() +
                          QStringLiteral("/altra.crt");
    const auto refused = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--to"), other});
    QCOMPARE(refused.code, 2);
    QVERIFY2(refused.err.contains(QStringLiteral("certificate verify failed")), qPrintable(refused.err));
    QVERIFY2(refused.err.contains(QStringLiteral("il certificato del server del database non è stato accettato")),
             qPrintable(refused.err));
    QCOMPARE(readFile(cliIni(env)), ini);

    const QString uri = server.uri() + QStringLiteral("?sslmode=verify-full&sslrootcert=") + ca;
    const auto r = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--to"), uri});
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    QCOMPARE(strConn(env), uri);
}

// What is refused before a byte is copied needs no server: an address with a password (which
// is never printed back), a target file that exists, a wrong command line.
void TestPgMigrate::refusedBeforeAnyCopy()
{
    TestEnv env;
    const QString file = installForCli(env);
    const QByteArray ini = readFile(cliIni(env));
    const QByteArray before = readFile(file);

    for (const QString& uri : {QStringLiteral("postgresql://ufficio:Segreta42@server/scadenzio"),
                               QStringLiteral("postgres://ufficio@server/scadenzio?sslmode=require&password=Segreta42")}) {
        for (const QString& way : {QStringLiteral("--to"), QStringLiteral("--from")}) {
            const auto r = TestEnv::runCli({QStringLiteral("migrate"), way, uri});
            QCOMPARE(r.code, 2);
            QVERIFY2(r.err.contains(QStringLiteral("~/.pgpass")), qPrintable(r.err));
            QVERIFY(!r.err.contains(QStringLiteral("Segreta42")) && !r.out.contains(QStringLiteral("Segreta42")));
        }
    }
    const auto notServer = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--to"), QStringLiteral("/tmp/altro.mdb")});
    QCOMPARE(notServer.code, 2);
    QVERIFY2(notServer.err.contains(QStringLiteral("postgresql://")), qPrintable(notServer.err));

    const auto existing = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--from"),
                                           QStringLiteral("postgresql://ufficio@127.0.0.1:1/scadenzio"),
                                           QStringLiteral("--file"), file});
    QCOMPARE(existing.code, 2);
    QVERIFY2(existing.err.contains(QStringLiteral("esiste già")), qPrintable(existing.err));
    const auto brokenPath = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--from"),
                                             QStringLiteral("postgresql://ufficio@127.0.0.1:1/scadenzio"),
                                             QStringLiteral("--file"), env.home() + QStringLiteral("/a\nb.mdb")});
    QCOMPARE(brokenPath.code, 2);
    QVERIFY(!QFileInfo::exists(env.home() + QStringLiteral("/a\nb.mdb")));

    for (const QStringList& wrong : {QStringList{}, QStringList{QStringLiteral("--to")},
                                     QStringList{QStringLiteral("--to"), QStringLiteral("postgresql://a@b/c"),
                                                 QStringLiteral("--file"), QStringLiteral("x.mdb")},
                                     QStringList{QStringLiteral("--to"), QStringLiteral("postgresql://a@b/c"),
                                                 QStringLiteral("--from"), QStringLiteral("postgresql://a@b/c")}}) {
        const auto r = TestEnv::runCli(QStringList{QStringLiteral("migrate")} + wrong);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Uso:")), qPrintable(r.err));
    }
    // A server that cannot be reached: a clear refusal, nothing changed.
    const auto unreachable = TestEnv::runCli({QStringLiteral("migrate"), QStringLiteral("--to"),
                                              QStringLiteral("postgresql://ufficio@127.0.0.1:%1/scadenzio?connect_timeout=5")
                                                  .arg(TestEnv::freeLocalPort())});
    QCOMPARE(unreachable.code, 2);
    QVERIFY2(unreachable.err.contains(QStringLiteral("Config.ini non è stato modificato")), qPrintable(unreachable.err));
    QCOMPARE(readFile(cliIni(env)), ini);
    QCOMPARE(readFile(file), before);
}

// strConn is set in place: other sections, comments, the line ends, a byte-order mark and the
// file's permissions stay; a missing key or section is added; what is written reads back whole.
void TestPgMigrate::connectionStringWritten()
{
    TestEnv env;
    const QString ini = env.home() + QStringLiteral("/Config.ini");
    const auto read = [&] {
        return sz::readIniValue(ini, QStringLiteral("ConnectionString"), QStringLiteral("strConn"));
    };
    const QString uri = QStringLiteral("postgresql://ufficio@db.ditta.lan:5432/scadenzio?sslmode=verify-full&"
                                       "sslrootcert=/etc/ditta/ca.crt");

    writeFile(ini, "\xEF\xBB\xBF; ufficio\r\n[Mail]\r\nCAFile=/etc/ca.pem\r\n[connectionstring]\r\n  STRCONN = \r\n"
                   "Altro=1\r\n");
    QVERIFY(::chmod(QFile::encodeName(ini).constData(), 0640) == 0);
    sz::cli::writeConnectionString(ini, uri);
    QCOMPARE(readFile(ini), QByteArray("\xEF\xBB\xBF; ufficio\r\n[Mail]\r\nCAFile=/etc/ca.pem\r\n[connectionstring]\r\n"
                                       "  STRCONN =") + uri.toUtf8() + "\r\nAltro=1\r\n");
    QCOMPARE(read(), uri);
    QCOMPARE(modeOf(ini), 0640);

    // The section without the key, then no section at all.
    writeFile(ini, "[ConnectionString]\n[Mail]\nCAFile=x\n");
    sz::cli::writeConnectionString(ini, QStringLiteral("/srv/dati/Città/gestionale.mdb"));
    QCOMPARE(readFile(ini), QByteArray("[ConnectionString]\nstrConn=/srv/dati/Città/gestionale.mdb\n[Mail]\nCAFile=x\n"));
    writeFile(ini, "[Mail]\nCAFile=x");
    sz::cli::writeConnectionString(ini, uri);
    QCOMPARE(readFile(ini), QByteArray("[Mail]\nCAFile=x\n[ConnectionString]\nstrConn=") + uri.toUtf8() + "\n");

    // A Latin-1 file is read as the program reads it and comes back as UTF-8 with the same texts.
    writeFile(ini, "[Mail]\nFirma=Societ\xE0\n[ConnectionString]\nstrConn=\n");
    sz::cli::writeConnectionString(ini, QStringLiteral("/home/ufficio/Società/gestionale.mdb"));
    QCOMPARE(sz::readIniValue(ini, QStringLiteral("Mail"), QStringLiteral("Firma")), QStringLiteral("Società"));
    QCOMPARE(read(), QStringLiteral("/home/ufficio/Società/gestionale.mdb"));

    // Blanks at the ends survive the reading's trimming.
    sz::cli::writeConnectionString(ini, QStringLiteral(" /dati/gestionale.mdb "));
    QCOMPARE(read(), QStringLiteral(" /dati/gestionale.mdb "));

    // A line break would make a second line of the settings: refused, the file as it was.
    const QByteArray before = readFile(ini);
    QVERIFY_THROWS_EXCEPTION(sz::Error, sz::cli::writeConnectionString(ini, QStringLiteral("/a\n[Mail]\nCAFile=/b")));
    QCOMPARE(readFile(ini), before);

    // No file yet: made private.
    const QString fresh = env.home() + QStringLiteral("/nuova/Config.ini");
    sz::cli::writeConnectionString(fresh, uri);
    QCOMPARE(sz::readIniValue(fresh, QStringLiteral("ConnectionString"), QStringLiteral("strConn")), uri);
    QCOMPARE(modeOf(fresh), 0600);

    QVERIFY(sz::cli::serverUriProblem(uri).isEmpty());
    QVERIFY(sz::cli::serverUriProblem(QStringLiteral("postgresql://ufficio@[::1]:5432/scadenzio")).isEmpty());
    QVERIFY(sz::cli::serverUriProblem(QStringLiteral("postgresql:///scadenzio?host=/run/postgresql")).isEmpty());
    QVERIFY(!sz::cli::serverUriProblem(QStringLiteral("postgresql://u:p@h/d")).isEmpty());
    QVERIFY(!sz::cli::serverUriProblem(QStringLiteral("postgresql://h/d?PassWord=p")).isEmpty());
    QVERIFY(!sz::cli::serverUriProblem(QStringLiteral("postgresql://h/d?sslmode=require&%70assword=p")).isEmpty());
    QVERIFY(!sz::cli::serverUriProblem(QStringLiteral("postgresql://u@h/d?sslcert=a.crt&sslpassword=p")).isEmpty());
    QVERIFY(!sz::cli::serverUriProblem(QStringLiteral("mysql://u@h/d")).isEmpty());
    QVERIFY(!sz::cli::serverUriProblem(QStringLiteral("postgresql://u@h/d\n")).isEmpty());
}

QTEST_GUILESS_MAIN(TestPgMigrate)
#include "tst_pg_migrate.moc"
