#pragma once
// A GoogleTest suite on a PostgreSQL server of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "postgres_cluster.h"
#include "store/postgres/postgres_database.h"

namespace kx410::test {

// A suite on one server (initdb takes seconds); each test has a database
// of its own.
class PostgresTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cluster_ = new PostgresCluster(); }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  void SetUp() override { db_ = NewDatabase(); }
  std::string NewDatabase() const {
    static int n = 0;
    return cluster_->CreateDatabase("t" + std::to_string(++n));
  }
  std::unique_ptr<store::PostgresDatabase> Connect(const std::string& db = "") const {
    return std::make_unique<store::PostgresDatabase>(cluster_->Uri(db.empty() ? db_ : db),
                                                     cluster_->passfile().string());
  }
  static std::vector<store::Row> All(store::Database& d, const std::string& sql,
                                     const std::vector<store::Value>& params = {}) {
    std::vector<store::Row> rows;
    d.Query(sql, params, [&](const store::Row& r) {
      rows.push_back(r);
      return true;
    });
    return rows;
  }

  static inline PostgresCluster* cluster_ = nullptr;
  std::string db_;
};

}  // namespace kx410::test
