// The program as it starts for a user, except that each search first writes the line
// "searching" to standard output, then waits until a line can be read from the named pipe given
// as the first argument. The end-to-end test uses it to act on the window while a search runs
// and to count the searches made.
#include <fstream>
#include <iostream>
#include <string>

#include "app/Application.h"
#include "app/Unit1.h"
#include "app/qt/QtWidgetSet.h"
#include "search/Rummage.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string gate = argv[1];
  TQtWidgetSet widgets;
  return RunProgram(widgets, [gate](TForm1& AForm) {
    AForm.SetSearchRunner([gate](TRummage& ARummage) {
      std::cout << "searching" << std::endl;
      std::ifstream release(gate);
      std::string line;
      std::getline(release, line);
      ARummage.Execute();
    });
  });
}
