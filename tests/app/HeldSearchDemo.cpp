// The program as it starts for a user, except that each search first waits until a line can
// be read from the named pipe given as the first argument. The end-to-end test uses it to act
// on the window while a search runs.
#include <fstream>
#include <string>

#include "app/Application.h"
#include "app/Unit1.h"
#include "search/Rummage.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  if (argc != 2) return 2;
  const std::string gate = argv[1];
  TForm1 form;
  Form1 = &form;
  form.SetSearchRunner([gate](TRummage& ARummage) {
    std::ifstream release(gate);
    std::string line;
    std::getline(release, line);
    ARummage.Execute();
  });
  form.show();
  application.exec();
  Form1 = nullptr;
  return 0;
}
