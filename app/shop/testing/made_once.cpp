// The first folder of each kind, copied for the next ones.
#include "shop/testing/made_once.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "testing/temp_folder.h"

namespace vortaq::shop::testing {
namespace {

// A kind's first folder. A forked child that exits normally leaves it to
// the process that made it.
class Model {
 public:
  Model() : owner_(::getpid()), folder_(std::make_unique<::vortaq::testing::TempFolder>()) {}
  ~Model() {
    if (::getpid() != owner_) (void)folder_.release();
  }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  bool ok() const { return folder_->ok(); }
  std::string Path() const { return folder_->System(); }

 private:
  pid_t owner_;
  std::unique_ptr<::vortaq::testing::TempFolder> folder_;
};

std::map<std::string, std::unique_ptr<Model>>& Models() {
  static std::map<std::string, std::unique_ptr<Model>> models;
  return models;
}

}  // namespace

void MakeOnce(const std::string& Kind, const std::string& Folder,
              const std::function<void(const std::string& Folder)>& Make) {
  std::unique_ptr<Model>& model = Models()[Kind];
  if (model == nullptr) {
    auto made = std::make_unique<Model>();
    if (!made->ok()) throw std::runtime_error("No temporary folder");
    Make(made->Path());
    model = std::move(made);
  }
  std::filesystem::copy(model->Path(), Folder, std::filesystem::copy_options::recursive);
}

}  // namespace vortaq::shop::testing
