#include <cstdio>
#include <iostream>

using namespace std;

int main()
{
    // Given values up front so that nothing is ever computed from a read
    // that failed halfway through the input.
    double first = 0.0;
    char sign = '\0';
    double second = 0.0;

    cout << "Podaj dzialanie : (przyklad : 3 (ENTER) * (ENTER) 4 (ENTER)" << endl;
    cin >> first >> sign >> second;

    // Judged before the discard: a second number that ends the input leaves
    // only eofbit set, and the discard would then add failbit to a good read.
    const bool readAll = !cin.fail();
    cin.ignore(1, EOF);

    // "lcizb" is the labels' own spelling, as users of Rachmonik know them:
    // not a slip of "liczb" to mend.
    if (readAll) {
        if (sign == '+')
            cout << "Suma lcizb to = " << first + second << endl;
        else if (sign == '-')
            cout << "Roznica lcizb to = " << first - second << endl;
        else if (sign == '*')
            cout << "Iloczyn lcizb to = " << first * second << endl;
        else if (sign == '/')
            cout << "Iloraz lcizb to = " << first / second << endl;
    }

    cout << "Rachmonik 2.0 zrobiony przez Telvar (Telvo)" << endl;

    // Started from Explorer, the console window closes with the program:
    // this keeps the result on screen until Enter.
    getchar();
    return 0;
}
