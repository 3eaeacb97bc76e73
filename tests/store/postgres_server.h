// A real PostgreSQL server for the tests: a cluster made by initdb in a
// temporary folder and its server on a free loopback port, both run as
// the `postgres` user (the server refuses root), stopped by its process
// id when the object goes. Connections over TCP need a password (SCRAM);
// the Unix socket in the folder trusts the superuser, for setting up.
// With Tls::kSelfSigned the server speaks TLS with a self-signed
// certificate for 127.0.0.1 made by openssl in the folder (CertificatePath()
// is then the root a client trusts it by).
#pragma once

#include <grp.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "support/servers.h"

namespace velkaro::testing {

class PostgresServer {
 public:
  // The role the tests record as, and its password.
  static constexpr char kUser[] = "keeper";
  static constexpr char kPassword[] = "pw-Secret_42";

  enum class Tls { kOff, kSelfSigned };

  explicit PostgresServer(Tls tls = Tls::kOff) {
    const passwd* account = getpwnam("postgres");
    if (account == nullptr) {
      problem_ = "no postgres user";
      return;
    }
    const std::string data = dir_.Path() + "/data";
    if (chown(dir_.Path().c_str(), account->pw_uid, account->pw_gid) != 0) {
      problem_ = "cannot hand the folder to postgres";
      return;
    }
    // What initdb says goes to a log, said only when it fails.
    ChildProcess initdb(
        AsPostgres({Bin("initdb"), "-D", data, "-U", "postgres", "-E", "UTF8", "--locale=C",
                    "--no-sync", "--auth-local=trust", "--auth-host=scram-sha-256"}),
        -1, dir_.Path() + "/initdb.log");
    if (initdb.WaitForExit(std::chrono::seconds(120)) != 0) {
      problem_ = "initdb failed: " + dir_.Read("initdb.log");
      return;
    }
    std::vector<std::string> tlsSettings;
    if (tls == Tls::kSelfSigned) {
      if (!MakeCertificate(dir_.Path() + "/server", account)) {
        problem_ = "openssl made no certificate";
        return;
      }
      tlsSettings = {"-c", "ssl=on",
                     "-c", "ssl_cert_file=" + dir_.Path() + "/server.crt",
                     "-c", "ssl_key_file=" + dir_.Path() + "/server.key"};
    }
    server_ = StartListeningServer(
        [&](int port) {
          std::vector<std::string> argv = {Bin("postgres"),
                                           "-D",
                                           data,
                                           "-p",
                                           std::to_string(port),
                                           "-k",
                                           dir_.Path(),
                                           "-c",
                                           "listen_addresses=127.0.0.1",
                                           "-c",
                                           "fsync=off",
                                           "-c",
                                           "max_connections=40",
                                           "-c",
                                           "log_min_messages=panic"};
          argv.insert(argv.end(), tlsSettings.begin(), tlsSettings.end());
          return AsPostgres(argv);
        },
        port_);
    if (!server_) {
      problem_ = "the server did not start";
      return;
    }
    // The port accepts connections a moment before the server takes sessions.
    if (!Eventually(
            [this] {
              return Superuser("CREATE ROLE keeper LOGIN PASSWORD '" + std::string(kPassword) +
                               "'");
            },
            std::chrono::seconds(30)))
      problem_ = "cannot make the role";
  }

  // A fast shutdown: sessions left open do not hold the server.
  ~PostgresServer() {
    QSqlDatabase::removeDatabase(QStringLiteral("postgres-setup"));
    if (server_) {
      server_->Signal(SIGINT);
      server_->WaitForExit(std::chrono::seconds(30));
    }
  }

  // The server's certificate (with Tls::kSelfSigned), its own root.
  std::string CertificatePath() const { return dir_.Path() + "/server.crt"; }

  // Makes a self-signed certificate for 127.0.0.1 at `base`.crt with its
  // key at `base`.key, owned by `account`; false when openssl fails.
  static bool MakeCertificate(const std::string& base, const passwd* account) {
    ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          base + ".key", "-out", base + ".crt", "-days", "2", "-subj",
                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (openssl.WaitForExit(std::chrono::seconds(60)) != 0) return false;
    for (const std::string& file : {base + ".key", base + ".crt"})
      if (chown(file.c_str(), account->pw_uid, account->pw_gid) != 0) return false;
    return chmod((base + ".key").c_str(), 0600) == 0;
  }

  // Empty when the server runs; else what went wrong.
  const std::string& Problem() const { return problem_; }
  int Port() const { return port_; }

  // Makes a database owned by the test role; its address, with the
  // password unless `withPassword` is false.
  QString NewDatabase(bool withPassword = true) {
    const std::string name = "db" + std::to_string(++databases_);
    Superuser("CREATE DATABASE " + name + " OWNER keeper");
    return QStringLiteral("postgresql://%1%2@127.0.0.1:%3/%4")
        .arg(kUser, withPassword ? QStringLiteral(":") + kPassword : QString())
        .arg(port_)
        .arg(QString::fromStdString(name));
  }

  // Runs `sql` as the superuser over the socket; false when it fails.
  bool Superuser(const std::string& sql, const std::string& database = "postgres") {
    bool done = false;
    {
      QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("postgres-setup"))
                            ? QSqlDatabase::database(QStringLiteral("postgres-setup"), false)
                            : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"),
                                                        QStringLiteral("postgres-setup"));
      db.setHostName(QString::fromStdString(dir_.Path()));
      db.setPort(port_);
      db.setUserName(QStringLiteral("postgres"));
      db.setDatabaseName(QString::fromStdString(database));
      if (db.open()) {
        QSqlQuery query(db);
        done = query.exec(QString::fromStdString(sql));
      }
      db.close();
    }
    return done;
  }

 private:
  static std::string Bin(const char* program) {
    return std::string(VELKARO_POSTGRES_BIN) + "/" + program;
  }
  static std::vector<std::string> AsPostgres(std::vector<std::string> argv) {
    argv.insert(argv.begin(),
                {"setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups", "--"});
    return argv;
  }

  TempDir dir_;
  int port_ = 0;
  int databases_ = 0;
  std::string problem_;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace velkaro::testing
