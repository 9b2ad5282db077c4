<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>ClassroomForm</name>
    <message>
        <source>Classroom</source>
        <translation>Pracownia</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>&amp;Odśwież</translation>
    </message>
    <message>
        <source>Read the classroom again now (F5)</source>
        <translation>Odczytaj pracownię ponownie (F5)</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source> min</source>
        <translation> min</translation>
    </message>
    <message>
        <source>A student without a practice run for this long is marked idle</source>
        <translation>Uczeń, który tak długo nie ćwiczy, zostaje oznaczony jako bezczynny</translation>
    </message>
    <message>
        <source>Refresh &amp;every</source>
        <translation>Odświeżaj &amp;co</translation>
    </message>
    <message>
        <source>&amp;Idle after</source>
        <translation>&amp;Bezczynność po</translation>
    </message>
    <message>
        <source>Reading the classroom...</source>
        <translation>Odczytywanie pracowni...</translation>
    </message>
    <message>
        <source>&amp;Progress</source>
        <translation>&amp;Postępy</translation>
    </message>
    <message>
        <source>Show in the &amp;Students List</source>
        <translation>Pokaż na liście &amp;uczniów</translation>
    </message>
    <message>
        <source>Not read at %1: %2</source>
        <translation>Nie odczytano o %1: %2</translation>
    </message>
    <message>
        <source>Nobody is logged in at a workstation.</source>
        <translation>Nikt nie jest zalogowany na stanowisku.</translation>
    </message>
    <message>
        <source>Updated at %1 (the reading took %2 s)</source>
        <translation>Odczytano o %1 (odczyt trwał %2 s)</translation>
    </message>
    <message>
        <source>Updated at %1</source>
        <translation>Odczytano o %1</translation>
    </message>
    <message>
        <source>Paused while the database is switched off</source>
        <translation>Wstrzymane, dopóki baza danych jest wyłączona</translation>
    </message>
    <message>
        <source>%1 logged in</source>
        <translation>Zalogowani: %1</translation>
    </message>
    <message>
        <source>Today&apos;s runs: %1 CPM, %2% accuracy on average (1 run)</source>
        <translation>Dzisiejsze ćwiczenia: średnio %1 zn./min i %2% dokładności (1 ćwiczenie)</translation>
    </message>
    <message numerus="yes">
        <source>Today&apos;s runs: %1 CPM, %2% accuracy on average (%n runs)</source>
        <translation>
            <numerusform>Dzisiejsze ćwiczenia: średnio %1 zn./min i %2% dokładności (%n ćwiczenie)</numerusform>
            <numerusform>Dzisiejsze ćwiczenia: średnio %1 zn./min i %2% dokładności (%n ćwiczenia)</numerusform>
            <numerusform>Dzisiejsze ćwiczenia: średnio %1 zn./min i %2% dokładności (%n ćwiczeń)</numerusform>
        </translation>
    </message>
    <message>
        <source>Today&apos;s runs: none yet</source>
        <translation>Dzisiejsze ćwiczenia: jeszcze żadnych</translation>
    </message>
    <message>
        <source>%1 idle</source>
        <translation>Bezczynni: %1</translation>
    </message>
</context>
<context>
    <name>ClassroomModel</name>
    <message>
        <source>%1 · since %2</source>
        <translation>%1 · od %2</translation>
    </message>
    <message>
        <source>No practice runs yet</source>
        <translation>Jeszcze bez ćwiczeń</translation>
    </message>
    <message>
        <source>Lesson %1</source>
        <translation>Lekcja %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Exercise</source>
        <translation>Ćwiczenie</translation>
    </message>
    <message>
        <source>%1 CPM</source>
        <translation>%1 zn./min</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>%1 · %2% · %3</source>
        <translation>%1 · %2% · %3</translation>
    </message>
    <message>
        <source>Today: no runs</source>
        <translation>Dziś: brak ćwiczeń</translation>
    </message>
    <message>
        <source>Today: 1 run, best %1 CPM</source>
        <translation>Dziś: 1 ćwiczenie, najlepiej %1 zn./min</translation>
    </message>
    <message numerus="yes">
        <source>Today: %n runs, best %1 CPM</source>
        <translation>
            <numerusform>Dziś: %n ćwiczenie, najlepiej %1 zn./min</numerusform>
            <numerusform>Dziś: %n ćwiczenia, najlepiej %1 zn./min</numerusform>
            <numerusform>Dziś: %n ćwiczeń, najlepiej %1 zn./min</numerusform>
        </translation>
    </message>
    <message>
        <source>Idle %1 min</source>
        <translation>Przerwa %1 min</translation>
    </message>
    <message>
        <source>just now</source>
        <translation>przed chwilą</translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation>%1 min temu</translation>
    </message>
    <message>
        <source>%1 h ago</source>
        <translation>%1 godz. temu</translation>
    </message>
</context>
<context>
    <name>HelpWindow</name>
    <message>
        <source>Tastrel Pro Server Help</source>
        <translation>Tastrel Pro Server – pomoc</translation>
    </message>
    <message>
        <source>Navigation</source>
        <translation>Nawigacja</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Wstecz</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Dalej</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Spis treści</translation>
    </message>
    <message>
        <source>Look for</source>
        <translation>Szukaj</translation>
    </message>
    <message>
        <source>Index</source>
        <translation>Indeks</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Wyszukiwanie</translation>
    </message>
    <message>
        <source>Help file not found
</source>
        <translation>Nie znaleziono pliku pomocy
</translation>
    </message>
    <message>
        <source>The help file could not be opened:
</source>
        <translation>Nie można otworzyć pliku pomocy:
</translation>
    </message>
</context>
<context>
    <name>ImportStudentsForm</name>
    <message>
        <source>Comma</source>
        <translation>Przecinek</translation>
    </message>
    <message>
        <source>Semicolon</source>
        <translation>Średnik</translation>
    </message>
    <message>
        <source>Tab</source>
        <translation>Tabulator</translation>
    </message>
    <message>
        <source>Import Students into %1</source>
        <translation>Import uczniów do grupy %1</translation>
    </message>
    <message>
        <source>&amp;Open File...</source>
        <translation>&amp;Otwórz plik...</translation>
    </message>
    <message>
        <source>&amp;Paste from Clipboard</source>
        <translation>&amp;Wklej ze schowka</translation>
    </message>
    <message>
        <source>Choose a class list: a text or CSV file with one student a line, or rows copied from a spreadsheet.</source>
        <translation>Wybierz listę klasy: plik tekstowy lub CSV z jednym uczniem w wierszu albo wiersze skopiowane z arkusza kalkulacyjnego.</translation>
    </message>
    <message>
        <source>The first row is a &amp;header</source>
        <translation>Pierwszy wiersz to na&amp;główek</translation>
    </message>
    <message>
        <source>&amp;Encoding:</source>
        <translation>&amp;Kodowanie:</translation>
    </message>
    <message>
        <source>&amp;Separator:</source>
        <translation>&amp;Separator:</translation>
    </message>
    <message>
        <source>&amp;Name column:</source>
        <translation>Kolumna z &amp;nazwiskiem:</translation>
    </message>
    <message>
        <source>Na&amp;me continued in:</source>
        <translation>Dalszy &amp;ciąg nazwiska w:</translation>
    </message>
    <message>
        <source>Se&amp;x column:</source>
        <translation>Kolumna z &amp;płcią:</translation>
    </message>
    <message>
        <source>line</source>
        <translation>wiersz</translation>
    </message>
    <message>
        <source>name</source>
        <translation>imię i nazwisko</translation>
    </message>
    <message>
        <source>sex</source>
        <translation>płeć</translation>
    </message>
    <message>
        <source>status</source>
        <translation>stan</translation>
    </message>
    <message>
        <source>&amp;Import</source>
        <translation>&amp;Importuj</translation>
    </message>
    <message>
        <source>Open a class list</source>
        <translation>Otwórz listę klasy</translation>
    </message>
    <message>
        <source>Class lists (*.csv *.txt *.tsv);;All files (*)</source>
        <translation>Listy klas (*.csv *.txt *.tsv);;Wszystkie pliki (*)</translation>
    </message>
    <message>
        <source>the clipboard</source>
        <translation>schowek</translation>
    </message>
    <message>
        <source> (found)</source>
        <translation> (wykryte)</translation>
    </message>
    <message>
        <source>Column %1</source>
        <translation>Kolumna %1</translation>
    </message>
    <message>
        <source>(nowhere)</source>
        <translation>(nigdzie)</translation>
    </message>
    <message>
        <source>(none: all added as he)</source>
        <translation>(brak: wszyscy dodani jako „on”)</translation>
    </message>
    <message>
        <source> Choose the encoding to read it in, or correct those lines.</source>
        <translation> Wybierz kodowanie, w którym ma zostać odczytany, albo popraw te wiersze.</translation>
    </message>
    <message>
        <source> Nothing will be added.</source>
        <translation> Nic nie zostanie dodane.</translation>
    </message>
    <message>
        <source>she</source>
        <translation>ona</translation>
    </message>
    <message>
        <source>he (default)</source>
        <translation>on (domyślnie)</translation>
    </message>
    <message>
        <source>he</source>
        <translation>on</translation>
    </message>
    <message>
        <source>1 student will be added to %1</source>
        <translation>Do grupy %1 zostanie dodany 1 uczeń</translation>
    </message>
    <message numerus="yes">
        <source>%n students will be added to %1</source>
        <translation>
            <numerusform>Do grupy %1 zostanie dodany %n uczeń</numerusform>
            <numerusform>Do grupy %1 zostaną dodani %n uczniowie</numerusform>
            <numerusform>Do grupy %1 zostanie dodanych %n uczniów</numerusform>
        </translation>
    </message>
    <message>
        <source>; 1 row refused</source>
        <translation>; odrzucono 1 wiersz</translation>
    </message>
    <message numerus="yes">
        <source>; %n rows refused</source>
        <translation>
            <numerusform>; odrzucono %n wiersz</numerusform>
            <numerusform>; odrzucono %n wiersze</numerusform>
            <numerusform>; odrzucono %n wierszy</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %n empty skipped</source>
        <translation>
            <numerusform>; pominięto %n pusty wiersz</numerusform>
            <numerusform>; pominięto %n puste wiersze</numerusform>
            <numerusform>; pominięto %n pustych wierszy</numerusform>
        </translation>
    </message>
    <message>
        <source>line %1: %2 (%3)</source>
        <translation>wiersz %1: %2 (%3)</translation>
    </message>
    <message>
        <source>The students could not be added.

%1

Nothing was added.</source>
        <translation>Nie udało się dodać uczniów.

%1

Nic nie zostało dodane.</translation>
    </message>
</context>
<context>
    <name>ProgressChartForm</name>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>Nie można zapisać %1: %2</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Postępy</translation>
    </message>
    <message>
        <source>&amp;Student</source>
        <translation>&amp;Uczeń</translation>
    </message>
    <message>
        <source>&amp;Group</source>
        <translation>&amp;Grupa</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Wyniki</translation>
    </message>
    <message>
        <source>Practice runs</source>
        <translation>Ćwiczenia</translation>
    </message>
    <message>
        <source>Last month</source>
        <translation>Ostatni miesiąc</translation>
    </message>
    <message>
        <source>This term</source>
        <translation>Ten semestr</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Całość</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>&amp;Eksportuj...</translation>
    </message>
    <message>
        <source>Save the chart as a PNG or SVG picture or a PDF document</source>
        <translation>Zapisuje wykres jako obraz PNG lub SVG albo dokument PDF</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>&amp;Drukuj...</translation>
    </message>
    <message>
        <source>&amp;From:</source>
        <translation>Ź&amp;ródło:</translation>
    </message>
    <message>
        <source>P&amp;eriod:</source>
        <translation>&amp;Okres:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Zamknij</translation>
    </message>
    <message>
        <source> in the last month</source>
        <translation> w ostatnim miesiącu</translation>
    </message>
    <message>
        <source> this term</source>
        <translation> w tym semestrze</translation>
    </message>
    <message>
        <source>results</source>
        <comment>has no</comment>
        <translation>wyników</translation>
    </message>
    <message>
        <source>practice runs</source>
        <comment>has no</comment>
        <translation>ćwiczeń</translation>
    </message>
    <message>
        <source>results</source>
        <translation>wyniki</translation>
    </message>
    <message>
        <source>practice runs</source>
        <translation>ćwiczenia</translation>
    </message>
    <message>
        <source>The progress could not be read:

%1</source>
        <translation>Nie udało się odczytać postępów:

%1</translation>
    </message>
    <message>
        <source>Choose a student in a list to see their progress.</source>
        <translation>Wybierz ucznia na liście, aby zobaczyć jego postępy.</translation>
    </message>
    <message>
        <source>This student is no longer in the database.</source>
        <translation>Tego ucznia nie ma już w bazie danych.</translation>
    </message>
    <message>
        <source>Choose a group or a student in a list to see the group&apos;s progress.</source>
        <translation>Wybierz grupę lub ucznia na liście, aby zobaczyć postępy grupy.</translation>
    </message>
    <message>
        <source>Progress - %1</source>
        <translation>Postępy - %1</translation>
    </message>
    <message>
        <source>They appear here once %1 has typed them on a workstation.</source>
        <translation>Pojawią się tutaj, gdy %1 wykona je na stanowisku.</translation>
    </message>
    <message>
        <source>Choose a longer period to see earlier ones.</source>
        <translation>Wybierz dłuższy okres, aby zobaczyć wcześniejsze.</translation>
    </message>
    <message>
        <source>%1 has no %2%3 yet.

%4</source>
        <translation>%1 nie ma jeszcze %2%3.

%4</translation>
    </message>
    <message>
        <source>%1: speed and accuracy, %2%3</source>
        <translation>%1: szybkość i dokładność, %2%3</translation>
    </message>
    <message>
        <source>characters per minute</source>
        <translation>znaki na minutę</translation>
    </message>
    <message>
        <source>average of the last %1</source>
        <translation>średnia z ostatnich %1</translation>
    </message>
    <message>
        <source>accuracy %</source>
        <translation>dokładność %</translation>
    </message>
    <message>
        <source>group average</source>
        <translation>średnia grupy</translation>
    </message>
    <message>
        <source>This group is no longer in the database.</source>
        <translation>Tej grupy nie ma już w bazie danych.</translation>
    </message>
    <message>
        <source>%1 has no students yet.</source>
        <translation>W grupie %1 nie ma jeszcze uczniów.</translation>
    </message>
    <message>
        <source>No one in %1 has %2%3 yet.</source>
        <translation>Nikt w grupie %1 nie ma jeszcze %2%3.</translation>
    </message>
    <message>
        <source>%1: the students side by side, slowest first (%2%3)</source>
        <translation>%1: uczniowie obok siebie, od najwolniejszego (%2%3)</translation>
    </message>
    <message>
        <source>latest CPM</source>
        <translation>ostatni wynik, zn./min</translation>
    </message>
    <message>
        <source>best CPM</source>
        <translation>najlepszy wynik, zn./min</translation>
    </message>
    <message>
        <source>latest accuracy %</source>
        <translation>ostatnia dokładność %</translation>
    </message>
    <message>
        <source>%1 (none)</source>
        <translation>%1 (brak)</translation>
    </message>
    <message>
        <source>Cannot draw the chart</source>
        <translation>Nie można narysować wykresu</translation>
    </message>
    <message>
        <source>PNG Image (*.png)</source>
        <translation>Obraz PNG (*.png)</translation>
    </message>
    <message>
        <source>SVG Drawing (*.svg)</source>
        <translation>Rysunek SVG (*.svg)</translation>
    </message>
    <message>
        <source>PDF Document (*.pdf)</source>
        <translation>Dokument PDF (*.pdf)</translation>
    </message>
    <message>
        <source>%1 progress.png</source>
        <translation>%1 postępy.png</translation>
    </message>
</context>
<context>
    <name>ProgressForm</name>
    <message>
        <source>%1 — stopping…</source>
        <translation>%1 — zatrzymywanie…</translation>
    </message>
</context>
<context>
    <name>TDM</name>
    <message>
        <source>Unknown database engine &quot;%1&quot; in the settings</source>
        <translation>Nieznany silnik bazy danych „%1” w ustawieniach</translation>
    </message>
    <message>
        <source>CPM</source>
        <translation>zn./min</translation>
    </message>
    <message>
        <source>Can&apos;t delete Student %1, because his session is still active</source>
        <translation>Nie można usunąć ucznia %1, ponieważ jego sesja jest nadal aktywna</translation>
    </message>
    <message>
        <source>You cannot remove a presently logged student</source>
        <translation>Nie można usunąć ucznia, który jest teraz zalogowany</translation>
    </message>
    <message>
        <source>Are you sure you want to remove student %1 and all his data from group %2? This operation cannot be undone.</source>
        <translation>Czy na pewno usunąć ucznia %1 wraz ze wszystkimi jego danymi z grupy %2? Tej operacji nie można cofnąć.</translation>
    </message>
    <message>
        <source>This group cannot be removed</source>
        <translation>Tej grupy nie można usunąć</translation>
    </message>
    <message>
        <source>Are you sure you want to remove group %1 and all its students data. This operation cannot be undone.</source>
        <translation>Czy na pewno usunąć grupę %1 wraz z danymi wszystkich jej uczniów? Tej operacji nie można cofnąć.</translation>
    </message>
    <message numerus="yes">
        <source>Group %1 was not removed: %n of its students stayed.</source>
        <translation>
            <numerusform>Grupy %1 nie usunięto: pozostał w niej %n uczeń.</numerusform>
            <numerusform>Grupy %1 nie usunięto: pozostało w niej %n uczniów.</numerusform>
            <numerusform>Grupy %1 nie usunięto: pozostało w niej %n uczniów.</numerusform>
        </translation>
    </message>
    <message>
        <source>

Logged in at a workstation, so kept: %1.</source>
        <translation>

Zalogowani na stanowiskach, więc pozostawieni: %1.</translation>
    </message>
    <message>
        <source>

%1 could not be removed: %2</source>
        <translation>

Nie udało się usunąć ucznia %1: %2</translation>
    </message>
    <message>
        <source>

Its other students were removed with their data.</source>
        <translation>

Pozostałych uczniów grupy usunięto wraz z ich danymi.</translation>
    </message>
    <message>
        <source>

No student was removed.</source>
        <translation>

Nie usunięto żadnego ucznia.</translation>
    </message>
    <message>
        <source>The students were added</source>
        <translation>Uczniowie zostali dodani</translation>
    </message>
    <message>
        <source>The import cannot be undone: %1.</source>
        <translation>Nie można cofnąć importu: %1.</translation>
    </message>
    <message>
        <source>The import was undone</source>
        <translation>Import został cofnięty</translation>
    </message>
    <message>
        <source>%1, but the lists could not be read again:

%2

Refresh shows them.</source>
        <translation>%1, ale nie udało się ponownie wczytać list:

%2

Polecenie Odśwież je pokaże.</translation>
    </message>
    <message>
        <source>The connection string holds a password; keep it in ~/.pgpass or PGPASSWORD instead</source>
        <translation>Parametry połączenia zawierają hasło; należy je przechowywać w pliku ~/.pgpass lub w zmiennej PGPASSWORD</translation>
    </message>
</context>
<context>
    <name>TErrorForm</name>
    <message>
        <source>Exception Class: %1</source>
        <translation>Klasa wyjątku: %1</translation>
    </message>
    <message>
        <source>Internal Application Error</source>
        <translation>Wewnętrzny błąd programu</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Użytkownik</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <source>An Internal Application Error has occurred.</source>
        <translation>Wystąpił wewnętrzny błąd programu.</translation>
    </message>
    <message>
        <source>In order to assist us in finding the cause of the error, please enter in the space below what you were doing at the time the error occurred.</source>
        <translation>Aby pomóc nam znaleźć przyczynę błędu, opisz poniżej, jakie czynności wykonywano w chwili jego wystąpienia.</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Error Message:</source>
        <translation>Komunikat błędu:</translation>
    </message>
</context>
<context>
    <name>TGridForm</name>
    <message>
        <source>group</source>
        <translation>grupa</translation>
    </message>
    <message>
        <source>student</source>
        <translation>uczeń</translation>
    </message>
    <message>
        <source>computer</source>
        <translation>komputer</translation>
    </message>
    <message>
        <source>user</source>
        <translation>użytkownik</translation>
    </message>
    <message>
        <source>time</source>
        <translation>czas</translation>
    </message>
    <message>
        <source>sex</source>
        <translation>płeć</translation>
    </message>
    <message>
        <source>male</source>
        <translation>mężczyzna</translation>
    </message>
    <message>
        <source>female</source>
        <translation>kobieta</translation>
    </message>
    <message>
        <source>accuracy</source>
        <translation>dokładność</translation>
    </message>
    <message>
        <source>errors</source>
        <translation>błędy</translation>
    </message>
    <message>
        <source>date</source>
        <translation>data</translation>
    </message>
    <message>
        <source>length</source>
        <translation>długość</translation>
    </message>
    <message>
        <source>parameters</source>
        <translation>parametry</translation>
    </message>
    <message>
        <source>description</source>
        <translation>opis</translation>
    </message>
</context>
<context>
    <name>TGroupsForm</name>
    <message>
        <source>not selected</source>
        <translation>nie wybrano</translation>
    </message>
    <message>
        <source>name</source>
        <comment>of a group</comment>
        <translation>nazwa</translation>
    </message>
    <message>
        <source>date</source>
        <translation>data</translation>
    </message>
    <message>
        <source>number of students</source>
        <translation>liczba uczniów</translation>
    </message>
    <message>
        <source>name</source>
        <comment>of a student</comment>
        <translation>imię i nazwisko</translation>
    </message>
    <message>
        <source>sex</source>
        <translation>płeć</translation>
    </message>
    <message>
        <source>course</source>
        <translation>kurs</translation>
    </message>
    <message>
        <source>session</source>
        <translation>sesja</translation>
    </message>
    <message>
        <source>he</source>
        <translation>on</translation>
    </message>
    <message>
        <source>she</source>
        <translation>ona</translation>
    </message>
</context>
<context>
    <name>TMessageForm</name>
    <message>
        <source>Yes</source>
        <translation>Tak</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Przerwij</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Ponów</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignoruj</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Wszystkie</translation>
    </message>
    <message>
        <source>NoToAll</source>
        <translation>Nie dla wszystkich</translation>
    </message>
    <message>
        <source>YesToAll</source>
        <translation>Tak dla wszystkich</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Pomoc</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Ostrzeżenie</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informacja</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Potwierdzenie</translation>
    </message>
</context>
<context>
    <name>TOptionsForm</name>
    <message>
        <source>Options</source>
        <translation>Opcje</translation>
    </message>
    <message>
        <source>Automatic Data Refreshing</source>
        <translation>Automatyczne odświeżanie danych</translation>
    </message>
    <message>
        <source>Activate automatic refreshing</source>
        <translation>Włącz automatyczne odświeżanie</translation>
    </message>
    <message>
        <source>Refreshing interval in seconds</source>
        <translation>Odstęp odświeżania w sekundach</translation>
    </message>
    <message>
        <source>Access Rules</source>
        <translation>Zasady dostępu</translation>
    </message>
    <message>
        <source>Main Menu Active Options:</source>
        <translation>Aktywne pozycje menu głównego:</translation>
    </message>
    <message>
        <source>Course</source>
        <translation>Kurs</translation>
    </message>
    <message>
        <source>Exercises</source>
        <translation>Ćwiczenia</translation>
    </message>
    <message>
        <source>Games</source>
        <translation>Gry</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Wyniki</translation>
    </message>
    <message>
        <source>Students</source>
        <translation>Uczniowie</translation>
    </message>
    <message>
        <source>WWW</source>
        <translation>WWW</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Pomoc</translation>
    </message>
    <message>
        <source>Enable adding and removing students from a client computer</source>
        <translation>Zezwalaj na dodawanie i usuwanie uczniów na stanowiskach</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Inne</translation>
    </message>
    <message>
        <source>Show hint of the day on startup</source>
        <translation>Pokazuj poradę dnia przy uruchomieniu</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>TfmMain</name>
    <message>
        <source>The data is read-only: browse and export only</source>
        <translation>Dane są tylko do odczytu: można je przeglądać i eksportować</translation>
    </message>
    <message>
        <source>HTML File (*.html)</source>
        <translation>Plik HTML (*.html)</translation>
    </message>
    <message>
        <source>XML File (*.xml)</source>
        <translation>Plik XML (*.xml)</translation>
    </message>
    <message>
        <source>Text File (*.txt)</source>
        <translation>Plik tekstowy (*.txt)</translation>
    </message>
    <message>
        <source>MS Excel File (*.xls)</source>
        <translation>Plik MS Excel (*.xls)</translation>
    </message>
    <message>
        <source>Excel Workbook (*.xlsx)</source>
        <translation>Skoroszyt programu Excel (*.xlsx)</translation>
    </message>
    <message>
        <source>PDF Document (*.pdf)</source>
        <translation>Dokument PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Grupy</translation>
    </message>
    <message>
        <source>Students</source>
        <translation>Uczniowie</translation>
    </message>
    <message>
        <source>1 student added to %1</source>
        <translation>Do grupy %1 dodano 1 ucznia</translation>
    </message>
    <message numerus="yes">
        <source>%n students added to %1</source>
        <translation>
            <numerusform>Do grupy %1 dodano %n ucznia</numerusform>
            <numerusform>Do grupy %1 dodano %n uczniów</numerusform>
            <numerusform>Do grupy %1 dodano %n uczniów</numerusform>
        </translation>
    </message>
    <message>
        <source>%1; Students &gt; Undo Import removes them again</source>
        <translation>%1; można ich usunąć poleceniem Uczniowie &gt; Cofnij import</translation>
    </message>
    <message>
        <source>%1. These rows were not added:

%2</source>
        <translation>%1. Tych wierszy nie dodano:

%2</translation>
    </message>
    <message>
        <source>The import was undone</source>
        <translation>Import został cofnięty</translation>
    </message>
    <message>
        <source>%1

The students stay; Undo Import is no longer available.</source>
        <translation>%1

Uczniowie pozostają w grupie; importu nie można już cofnąć.</translation>
    </message>
    <message>
        <source>The data could not be read again.

%1</source>
        <translation>Nie udało się ponownie wczytać danych.

%1</translation>
    </message>
    <message>
        <source>Backup written: %1</source>
        <translation>Zapisano kopię zapasową: %1</translation>
    </message>
    <message>
        <source> (old temporary files in that folder: %1)</source>
        <translation> (stare pliki tymczasowe w tym folderze: %1)</translation>
    </message>
    <message>
        <source>Backup cancelled; nothing was written</source>
        <translation>Tworzenie kopii zapasowej przerwane; nic nie zapisano</translation>
    </message>
    <message>
        <source>The backup could not be written.

%1

Nothing was changed.</source>
        <translation>Nie udało się zapisać kopii zapasowej.

%1

Nic nie zostało zmienione.</translation>
    </message>
    <message>
        <source>Recovering data from the backup copy will cause all present data to bw lost. Do you want to continue?</source>
        <translation>Odtworzenie danych z kopii zapasowej spowoduje utratę wszystkich obecnych danych. Czy chcesz kontynuować?</translation>
    </message>
    <message>
        <source>Backup restored from %1; the previous database is kept as qx.db.bak</source>
        <translation>Odtworzono kopię zapasową z %1; poprzednia baza danych została zachowana jako qx.db.bak</translation>
    </message>
    <message>
        <source>Restore cancelled; nothing was changed</source>
        <translation>Odtwarzanie przerwane; nic nie zostało zmienione</translation>
    </message>
    <message>
        <source>The backup could not be restored.

%1</source>
        <translation>Nie udało się odtworzyć kopii zapasowej.

%1</translation>
    </message>
    <message>
        <source>The database cannot be opened.

%1

Restore a backup, or ask the administrator to check the data directory.</source>
        <translation>Nie można otworzyć bazy danych.

%1

Odtwórz kopię zapasową albo poproś administratora o sprawdzenie katalogu danych.</translation>
    </message>
    <message>
        <source>No web browser could be opened. The home page is at:

%1</source>
        <translation>Nie udało się otworzyć przeglądarki internetowej. Strona domowa jest pod adresem:

%1</translation>
    </message>
    <message>
        <source>&amp;Automatic data refreshing [%1s]</source>
        <translation>&amp;Automatyczne odświeżanie danych [%1 s]</translation>
    </message>
    <message>
        <source>The language could not be stored: the settings cannot be written.</source>
        <translation>Nie udało się zapisać języka: ustawień nie można zapisać.</translation>
    </message>
    <message>
        <source>The console will be in Polish from its next start.</source>
        <translation>Program będzie w języku polskim od następnego uruchomienia.</translation>
    </message>
    <message>
        <source>The console will be in English from its next start.</source>
        <translation>Program będzie w języku angielskim od następnego uruchomienia.</translation>
    </message>
    <message>
        <source>Reading the list...</source>
        <translation>Wczytywanie listy...</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Plik</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Edycja</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Widok</translation>
    </message>
    <message>
        <source>&amp;Students</source>
        <translation>&amp;Uczniowie</translation>
    </message>
    <message>
        <source>&amp;Database</source>
        <translation>&amp;Baza danych</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Pomo&amp;c</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>&amp;Język</translation>
    </message>
    <message>
        <source>&amp;Export to HTML</source>
        <translation>Eksport do &amp;HTML</translation>
    </message>
    <message>
        <source>Export do X&amp;ML</source>
        <translation>Eksport do &amp;XML</translation>
    </message>
    <message>
        <source>Export to Exce&amp;l</source>
        <translation>Eksport do &amp;Excela</translation>
    </message>
    <message>
        <source>Export to &amp;Text</source>
        <translation>Eksport do pliku &amp;tekstowego</translation>
    </message>
    <message>
        <source>&amp;Print…</source>
        <translation>&amp;Drukuj…</translation>
    </message>
    <message>
        <source>Print the list as a report</source>
        <translation>Drukuje listę jako raport</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Opcje</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Zakończ</translation>
    </message>
    <message>
        <source>Copy &amp;All</source>
        <translation>Kopiuj &amp;wszystko</translation>
    </message>
    <message>
        <source>&amp;Copy Selected</source>
        <translation>&amp;Kopiuj zaznaczone</translation>
    </message>
    <message>
        <source>&amp;Select All</source>
        <translation>&amp;Zaznacz wszystko</translation>
    </message>
    <message>
        <source>&amp;Invert Selection</source>
        <translation>&amp;Odwróć zaznaczenie</translation>
    </message>
    <message>
        <source>Tabs on &amp;Top</source>
        <translation>Zakładki u &amp;góry</translation>
    </message>
    <message>
        <source>Tabs on the Le&amp;ft</source>
        <translation>Zakładki po &amp;lewej</translation>
    </message>
    <message>
        <source>Tool&amp;bar</source>
        <translation>Pasek &amp;narzędzi</translation>
    </message>
    <message>
        <source>Show &amp;Grouping</source>
        <translation>Pokaż panel grupo&amp;wania</translation>
    </message>
    <message>
        <source>Show the panel allowing grouping by dragging and dropping</source>
        <translation>Pokazuje panel, w którym wiersze grupuje się, przeciągając nagłówki kolumn</translation>
    </message>
    <message>
        <source>Show &amp;Status Bar</source>
        <translation>Pokaż wskaźnik &amp;rekordu</translation>
    </message>
    <message>
        <source>Show status of the record (selected, in edition, normal)</source>
        <translation>Pokazuje stan rekordu (zaznaczony, edytowany, zwykły)</translation>
    </message>
    <message>
        <source>Show &amp;Headers</source>
        <translation>Pokaż nagłówki &amp;kolumn</translation>
    </message>
    <message>
        <source>Show the headers of columns</source>
        <translation>Pokazuje nagłówki kolumn</translation>
    </message>
    <message>
        <source>Show Su&amp;mmary Bar</source>
        <translation>Pokaż pasek podsu&amp;mowań</translation>
    </message>
    <message>
        <source>Show summary bar at the bottom of the table</source>
        <translation>Pokazuje pasek podsumowań u dołu tabeli</translation>
    </message>
    <message>
        <source>&amp;Auto Width</source>
        <translation>&amp;Automatyczna szerokość kolumn</translation>
    </message>
    <message>
        <source>Automatically adjust the width of columns to the width of the window</source>
        <translation>Automatycznie dopasowuje szerokość kolumn do szerokości okna</translation>
    </message>
    <message>
        <source>&amp;Progress</source>
        <translation>&amp;Postępy</translation>
    </message>
    <message>
        <source>Charts of the progress of the student or group under the cursor</source>
        <translation>Wykresy postępów ucznia lub grupy wskazanej kursorem</translation>
    </message>
    <message>
        <source>&amp;Edit mode</source>
        <translation>&amp;Tryb edycji</translation>
    </message>
    <message>
        <source>Turns the edit mode on and off allowing modifications of groups, students and thair data</source>
        <translation>Włącza i wyłącza tryb edycji, w którym można zmieniać grupy, uczniów i ich dane</translation>
    </message>
    <message>
        <source>&amp;Add Group</source>
        <translation>&amp;Dodaj grupę</translation>
    </message>
    <message>
        <source>Adding a new empty group to the list</source>
        <translation>Dodaje do listy nową, pustą grupę</translation>
    </message>
    <message>
        <source>&amp;Remove Group</source>
        <translation>Usuń &amp;grupę</translation>
    </message>
    <message>
        <source>Removing the group from the list and all the students in it together with their data</source>
        <translation>Usuwa z listy grupę i wszystkich jej uczniów wraz z ich danymi</translation>
    </message>
    <message>
        <source>Add &amp;Student</source>
        <translation>Dodaj &amp;ucznia</translation>
    </message>
    <message>
        <source>Adding a new student to the active group</source>
        <translation>Dodaje nowego ucznia do aktywnej grupy</translation>
    </message>
    <message>
        <source>Re&amp;move Student</source>
        <translation>Usuń ucz&amp;nia</translation>
    </message>
    <message>
        <source>Removes the student from the group and all his data</source>
        <translation>Usuwa ucznia z grupy wraz ze wszystkimi jego danymi</translation>
    </message>
    <message>
        <source>&amp;Import Students...</source>
        <translation>&amp;Importuj uczniów...</translation>
    </message>
    <message>
        <source>Adding the students of a class list (a text or CSV file, or the clipboard) to the group</source>
        <translation>Dodaje do grupy uczniów z listy klasy (z pliku tekstowego lub CSV albo ze schowka)</translation>
    </message>
    <message>
        <source>Undo Im&amp;port</source>
        <translation>Cofnij im&amp;port</translation>
    </message>
    <message>
        <source>Removing the students the last import added</source>
        <translation>Usuwa uczniów dodanych przy ostatnim imporcie</translation>
    </message>
    <message>
        <source>Set Active &amp;Group</source>
        <translation>Ustaw &amp;aktywną grupę</translation>
    </message>
    <message>
        <source>Setting the active group for logging the students to</source>
        <translation>Ustawia aktywną grupę, do której logują się uczniowie</translation>
    </message>
    <message>
        <source>&amp;Confirm</source>
        <translation>&amp;Zatwierdź</translation>
    </message>
    <message>
        <source>Confirm changes made in database</source>
        <translation>Zatwierdza zmiany wprowadzone w bazie danych</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Cofnij</translation>
    </message>
    <message>
        <source>Undo all changes made to database</source>
        <translation>Cofa wszystkie zmiany wprowadzone w bazie danych</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>&amp;Odśwież</translation>
    </message>
    <message>
        <source>Refreshing all the data displayed</source>
        <translation>Odświeża wszystkie wyświetlane dane</translation>
    </message>
    <message>
        <source>&amp;Autorefresh</source>
        <translation>&amp;Autoodświeżanie</translation>
    </message>
    <message>
        <source>Automatic refreshing of information on all active sessions</source>
        <translation>Automatyczne odświeżanie informacji o wszystkich aktywnych sesjach</translation>
    </message>
    <message>
        <source>&amp;Backup Copy</source>
        <translation>&amp;Kopia zapasowa</translation>
    </message>
    <message>
        <source>Creating backup copy of all the data</source>
        <translation>Tworzy kopię zapasową wszystkich danych</translation>
    </message>
    <message>
        <source>Re&amp;covering Backup Copy</source>
        <translation>O&amp;dtwarzanie kopii zapasowej</translation>
    </message>
    <message>
        <source>Recovering data from the previously created backup verion</source>
        <translation>Odtwarza dane z utworzonej wcześniej kopii zapasowej</translation>
    </message>
    <message>
        <source>&amp;Help Index</source>
        <translation>&amp;Spis treści pomocy</translation>
    </message>
    <message>
        <source>&amp;Vornel Soft Home Page</source>
        <translation>Strona &amp;domowa Vornel Soft</translation>
    </message>
    <message>
        <source>Launch default browser and open Vornel Soft Home Page</source>
        <translation>Otwiera stronę domową Vornel Soft w domyślnej przeglądarce</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;O programie</translation>
    </message>
    <message>
        <source>Edit Groups</source>
        <translation>Edycja grup</translation>
    </message>
    <message>
        <source>Active Sessions</source>
        <translation>Aktywne sesje</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Wyniki</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Historia</translation>
    </message>
    <message>
        <source>&amp;Classroom</source>
        <translation>Pra&amp;cownia</translation>
    </message>
    <message>
        <source>A live view of the students logged in at the workstations</source>
        <translation>Podgląd na żywo uczniów zalogowanych na stanowiskach</translation>
    </message>
    <message>
        <source>The database was not opened: Database &gt; Recovering Backup Copy brings a backup back</source>
        <translation>Baza danych nie została otwarta: kopię zapasową przywraca Baza danych &gt; Odtwarzanie kopii zapasowej</translation>
    </message>
    <message>
        <source>Backup restored from %1 onto the server; its previous rows are not kept, so a backup taken before is the way back</source>
        <translation>Kopia zapasowa %1 została odtworzona na serwerze; jego poprzednie wiersze nie zostały zachowane, więc drogą powrotu jest kopia zapasowa wykonana wcześniej</translation>
    </message>
    <message>
        <source>The list on the tab %1 could not be read; it shows what it held before.

%2</source>
        <translation>Nie można odczytać listy na karcie %1; pokazuje to, co zawierała wcześniej.

%2</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>Help file not found
</source>
        <translation>Nie znaleziono pliku pomocy
</translation>
    </message>
    <message>
        <source>The help viewer failed and returned: </source>
        <translation>Przeglądarka pomocy zgłosiła błąd: </translation>
    </message>
</context>
<context>
    <name>backup</name>
    <message>
        <source>The database was not changed.</source>
        <translation>Baza danych nie została zmieniona.</translation>
    </message>
    <message>
        <source>Cannot open the database %1: %2</source>
        <translation>Nie można otworzyć bazy danych %1: %2</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>Brak miejsca na urządzeniu</translation>
    </message>
    <message>
        <source>The database stayed busy for %1 seconds</source>
        <translation>Baza danych była zajęta przez %1 s</translation>
    </message>
    <message>
        <source>The shared schema is missing from the program</source>
        <translation>W programie brakuje wspólnego schematu bazy danych</translation>
    </message>
    <message>
        <source>There is no database %1</source>
        <translation>Nie ma bazy danych %1</translation>
    </message>
    <message>
        <source>Copying the database</source>
        <translation>Kopiowanie bazy danych</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>Folder %1 nie istnieje</translation>
    </message>
    <message>
        <source>Cannot write in the folder %1: %2</source>
        <translation>Nie można zapisywać w folderze %1: %2</translation>
    </message>
    <message>
        <source>Compressing</source>
        <translation>Kompresowanie</translation>
    </message>
    <message>
        <source>Cannot write the backup %1: %2</source>
        <translation>Nie można zapisać kopii zapasowej %1: %2</translation>
    </message>
    <message>
        <source>The database %1 cannot be read (%2), so no backup was written</source>
        <translation>Nie można odczytać bazy danych %1 (%2), więc nie zapisano kopii zapasowej</translation>
    </message>
    <message>
        <source>Checking the copy</source>
        <translation>Sprawdzanie kopii</translation>
    </message>
    <message>
        <source>The database %1 is not sound, so no backup was written: %2</source>
        <translation>Baza danych %1 jest uszkodzona, więc nie zapisano kopii zapasowej: %2</translation>
    </message>
    <message>
        <source>its integrity check failed (%1)</source>
        <translation>nie przeszła sprawdzenia spójności (%1)</translation>
    </message>
    <message>
        <source>the table %1 is missing</source>
        <translation>brakuje tabeli %1</translation>
    </message>
    <message>
        <source>the column %1.%2 is missing</source>
        <translation>brakuje kolumny %1.%2</translation>
    </message>
    <message>
        <source>%1 cannot be read as a backup: %2</source>
        <translation>Nie można odczytać %1 jako kopii zapasowej: %2</translation>
    </message>
    <message>
        <source>%1 holds %2 files named %3: which one to restore is not clear</source>
        <translation>Plik %1 zawiera kilka plików o nazwie %3 (%2): nie wiadomo, który odtworzyć</translation>
    </message>
    <message>
        <source>%1 holds the table files of an older version of the console and no %2, so it cannot be restored</source>
        <translation>Plik %1 zawiera pliki tabel starszej wersji programu, a nie zawiera %2, więc nie można go odtworzyć</translation>
    </message>
    <message>
        <source>%1 is not a backup of this console&apos;s database: it holds no %2</source>
        <translation>Plik %1 nie jest kopią zapasową bazy danych tego programu: nie zawiera %2</translation>
    </message>
    <message>
        <source>Checking the backup</source>
        <translation>Sprawdzanie kopii zapasowej</translation>
    </message>
    <message>
        <source>%1 is damaged: its member %2 fails the CRC check</source>
        <translation>Plik %1 jest uszkodzony: jego składnik %2 nie przechodzi sprawdzenia CRC</translation>
    </message>
    <message>
        <source>%1 cannot be unpacked: %2</source>
        <translation>Nie można rozpakować %1: %2</translation>
    </message>
    <message>
        <source>Checking the database</source>
        <translation>Sprawdzanie bazy danych</translation>
    </message>
    <message>
        <source>The database in %1 is not sound: %2</source>
        <translation>Baza danych w %1 jest uszkodzona: %2</translation>
    </message>
    <message>
        <source>Setting the current database aside</source>
        <translation>Odkładanie obecnej bazy danych</translation>
    </message>
    <message>
        <source>Cannot keep the current database as %1: %2</source>
        <translation>Nie można zachować obecnej bazy danych jako %1: %2</translation>
    </message>
    <message>
        <source>Cannot keep the current database as %1: it cannot be copied</source>
        <translation>Nie można zachować obecnej bazy danych jako %1: nie da się jej skopiować</translation>
    </message>
    <message>
        <source>There is not enough free space in %1 to restore: %2 MB are needed, %3 MB are free</source>
        <translation>W %1 brakuje miejsca na odtworzenie: potrzeba %2 MB, wolne jest %3 MB</translation>
    </message>
    <message>
        <source>The data directory %1 does not exist</source>
        <translation>Katalog danych %1 nie istnieje</translation>
    </message>
    <message>
        <source>Restoring the database</source>
        <translation>Odtwarzanie bazy danych</translation>
    </message>
    <message>
        <source>Cannot keep the current database as %1: %2. %3</source>
        <translation>Nie można zachować obecnej bazy danych jako %1: %2. %3</translation>
    </message>
    <message>
        <source>Cannot move the journal %1 aside: %2. %3</source>
        <translation>Nie można odłożyć dziennika %1: %2. %3</translation>
    </message>
    <message>
        <source>Cannot put the backup in place of %1: %2. %3</source>
        <translation>Nie można wstawić kopii zapasowej w miejsce %1: %2. %3</translation>
    </message>
    <message>
        <source>Cannot write %1: %2. %3</source>
        <translation>Nie można zapisać %1: %2. %3</translation>
    </message>
    <message>
        <source>The unfinished copy is rolled back, and the database is as it was, the next time it is opened.</source>
        <translation>Niedokończona kopia zostanie wycofana i przy następnym otwarciu baza danych będzie taka jak wcześniej.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>Nie można zapisać %1: %2</translation>
    </message>
    <message>
        <source>the copy ended early</source>
        <translation>kopia skończyła się przedwcześnie</translation>
    </message>
    <message>
        <source>%1 %2, so it is neither read nor written</source>
        <translation>%1: %2, więc nie jest ani czytany, ani zapisywany</translation>
    </message>
    <message>
        <source>Cannot write %1: it is read-only</source>
        <translation>Nie można zapisać %1: plik jest tylko do odczytu</translation>
    </message>
    <message>
        <source>it is read-only</source>
        <translation>plik jest tylko do odczytu</translation>
    </message>
    <message>
        <source>it has the %1 %2, which the shared schema does not</source>
        <translation>zawiera obiekt %1 %2, którego nie ma we wspólnym schemacie</translation>
    </message>
    <message>
        <source>its %1 %2 differs from the shared schema</source>
        <translation>jego obiekt %1 %2 różni się od wspólnego schematu</translation>
    </message>
    <message>
        <source>the index %1 is missing</source>
        <translation>brak indeksu %1</translation>
    </message>
    <message>
        <source>the %1 %2 is missing</source>
        <translation>brak obiektu %1 %2</translation>
    </message>
    <message>
        <source>its key counters name %1, which has none</source>
        <translation>jego liczniki kluczy wymieniają %1, która nie ma licznika</translation>
    </message>
    <message>
        <source>the key counter of %1 is %2, outside 0 to %3</source>
        <translation>licznik kluczy %1 wynosi %2, poza zakresem od 0 do %3</translation>
    </message>
    <message>
        <source>the table %1 has a key of %2, beyond %3</source>
        <translation>tabela %1 ma klucz %2, większy niż %3</translation>
    </message>
    <message>
        <source>its schema cannot be read (%1)</source>
        <translation>nie można odczytać jego schematu (%1)</translation>
    </message>
    <message>
        <source>two of its objects are named %1</source>
        <translation>dwa z jego obiektów nazywają się %1</translation>
    </message>
    <message>
        <source>binary data</source>
        <translation>dane binarne</translation>
    </message>
    <message>
        <source>a text where a whole number belongs</source>
        <translation>tekst tam, gdzie powinna być liczba całkowita</translation>
    </message>
    <message>
        <source>a number that is not a whole one</source>
        <translation>liczbę, która nie jest całkowita</translation>
    </message>
    <message>
        <source>a text where a number belongs</source>
        <translation>tekst tam, gdzie powinna być liczba</translation>
    </message>
    <message>
        <source>a whole number too large to be kept exactly</source>
        <translation>liczbę całkowitą zbyt dużą, by zachować ją dokładnie</translation>
    </message>
    <message>
        <source>a number where a date and time belongs</source>
        <translation>liczbę tam, gdzie powinna być data i godzina</translation>
    </message>
    <message>
        <source>no date and time of the form YYYY-MM-DD HH:MM:SS</source>
        <translation>wartość, która nie jest datą i godziną w postaci RRRR-MM-DD GG:MM:SS</translation>
    </message>
    <message>
        <source>a number where a text belongs</source>
        <translation>liczbę tam, gdzie powinien być tekst</translation>
    </message>
    <message>
        <source>a NUL character in a text</source>
        <translation>znak NUL w tekście</translation>
    </message>
    <message>
        <source>a text that is not UTF-8</source>
        <translation>tekst, który nie jest w UTF-8</translation>
    </message>
    <message>
        <source>a text longer than the %1 characters the column takes</source>
        <translation>tekst dłuższy niż %1 znaków, które mieści kolumna</translation>
    </message>
    <message>
        <source>the row whose %1 is %2</source>
        <translation>wiersz, którego %1 wynosi %2</translation>
    </message>
    <message>
        <source>row %1</source>
        <translation>wiersz %1</translation>
    </message>
    <message>
        <source>The backup holds what the server cannot store as it is: in the table %1, %2, the column %3 holds %4</source>
        <translation>Kopia zapasowa zawiera coś, czego serwer nie może zapisać bez zmian: w tabeli %1, %2, kolumna %3 zawiera %4</translation>
    </message>
    <message>
        <source>a number that is not finite</source>
        <translation>liczbę, która nie jest skończona</translation>
    </message>
</context>
<context>
    <name>db</name>
    <message>
        <source>The database file %1 %2, so it is not opened</source>
        <translation>Plik bazy danych %1: %2, więc nie zostanie otwarty</translation>
    </message>
    <message>
        <source>The database %1 is not the shared database of the classroom: %2. Restore a backup to go on.</source>
        <translation>Baza danych %1 nie jest wspólną bazą danych pracowni: %2. Aby kontynuować, odtwórz kopię zapasową.</translation>
    </message>
    <message>
        <source>%1: the database did not answer within %2 s, so the statement was stopped</source>
        <translation>%1: baza danych nie odpowiedziała w ciągu %2 s, więc polecenie zostało przerwane</translation>
    </message>
</context>
<context>
    <name>grid</name>
    <message>
        <source>Count</source>
        <translation>Liczba</translation>
    </message>
    <message>
        <source>Avg</source>
        <translation>Śr.</translation>
    </message>
    <message>
        <source>The list did not fit on one sheet of %L1 rows: it goes on over %2 sheets, %3; each starts with the header and the groups open at that point.</source>
        <translation>Lista nie zmieściła się na jednym arkuszu o %L1 wierszach i zajmuje kolejne arkusze (razem %2): %3; każdy zaczyna się od nagłówka i grup otwartych w tym miejscu.</translation>
    </message>
    <message>
        <source>A text longer than a spreadsheet cell holds was cut to %L1 characters.</source>
        <translation>Tekst dłuższy, niż mieści komórka arkusza, został skrócony do %L1 znaków.</translation>
    </message>
    <message numerus="yes">
        <source>%n texts longer than a spreadsheet cell holds were cut to %L1 characters.</source>
        <translation>
            <numerusform>%n tekst dłuższy, niż mieści komórka arkusza, został skrócony do %L1 znaków.</numerusform>
            <numerusform>%n teksty dłuższe, niż mieści komórka arkusza, zostały skrócone do %L1 znaków.</numerusform>
            <numerusform>%n tekstów dłuższych, niż mieści komórka arkusza, zostało skróconych do %L1 znaków.</numerusform>
        </translation>
    </message>
    <message>
        <source>A text longer than its field holds was cut when it was read: it ends in an ellipsis.</source>
        <translation>Tekst dłuższy, niż mieści jego pole, został skrócony przy odczycie: kończy się wielokropkiem.</translation>
    </message>
    <message numerus="yes">
        <source>%n texts longer than their fields hold were cut when they were read: they end in an ellipsis.</source>
        <translation>
            <numerusform>%n tekst dłuższy, niż mieści jego pole, został skrócony przy odczycie: kończy się wielokropkiem.</numerusform>
            <numerusform>%n teksty dłuższe, niż mieszczą ich pola, zostały skrócone przy odczycie: kończą się wielokropkiem.</numerusform>
            <numerusform>%n tekstów dłuższych, niż mieszczą ich pola, zostało skróconych przy odczycie: kończą się wielokropkiem.</numerusform>
        </translation>
    </message>
    <message>
        <source>A value out of range (an infinite number or a date before the year 1 or after 9999) was left empty.</source>
        <translation>Wartość spoza zakresu (liczba nieskończona albo data sprzed roku 1 lub po roku 9999) została pominięta.</translation>
    </message>
    <message numerus="yes">
        <source>%n values out of range (infinite numbers or dates before the year 1 or after 9999) were left empty.</source>
        <translation>
            <numerusform>%n wartość spoza zakresu (liczba nieskończona albo data sprzed roku 1 lub po roku 9999) została pominięta.</numerusform>
            <numerusform>%n wartości spoza zakresu (liczby nieskończone albo daty sprzed roku 1 lub po roku 9999) zostały pominięte.</numerusform>
            <numerusform>%n wartości spoza zakresu (liczb nieskończonych albo dat sprzed roku 1 lub po roku 9999) zostało pominiętych.</numerusform>
        </translation>
    </message>
    <message>
        <source>Can&apos;t create the export output file %1: %2</source>
        <translation>Nie można utworzyć pliku eksportu %1: %2</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Strona %1 z %2</translation>
    </message>
    <message>
        <source>The list changed while it was exported, so the export was not finished.</source>
        <translation>Lista zmieniła się w trakcie eksportu, więc eksport nie został dokończony.</translation>
    </message>
    <message>
        <source>The report has %L1 pages. Write it anyway?</source>
        <translation>Liczba stron raportu: %L1. Czy mimo to go zapisać?</translation>
    </message>
    <message>
        <source>Writing the report: page %L1 of %L2</source>
        <translation>Zapisywanie raportu: strona %L1 z %L2</translation>
    </message>
</context>
<context>
    <name>grid::FilterPopup</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Wyczyść</translation>
    </message>
</context>
<context>
    <name>grid::GridFooter</name>
    <message>
        <source>number of rows</source>
        <translation>liczba wierszy</translation>
    </message>
    <message>
        <source>average</source>
        <translation>średnia</translation>
    </message>
</context>
<context>
    <name>grid::GridModel</name>
    <message>
        <source>(Blanks)</source>
        <translation>(puste)</translation>
    </message>
    <message>
        <source>%1 in (%2)</source>
        <translation>%1: (%2)</translation>
    </message>
    <message>
        <source> and </source>
        <translation> oraz </translation>
    </message>
    <message>
        <source>1 record</source>
        <translation>1 rekord</translation>
    </message>
    <message numerus="yes">
        <source>%n records</source>
        <translation>
            <numerusform>%n rekord</numerusform>
            <numerusform>%n rekordy</numerusform>
            <numerusform>%n rekordów</numerusform>
        </translation>
    </message>
    <message>
        <source>(out of range)</source>
        <translation>(poza zakresem)</translation>
    </message>
</context>
<context>
    <name>grid::GridView</name>
    <message>
        <source>Clear filter</source>
        <translation>Wyczyść filtr</translation>
    </message>
    <message>
        <source>Sort Ascending</source>
        <translation>Sortuj rosnąco</translation>
    </message>
    <message>
        <source>Sort Descending</source>
        <translation>Sortuj malejąco</translation>
    </message>
    <message>
        <source>Clear Sorting</source>
        <translation>Wyczyść sortowanie</translation>
    </message>
    <message>
        <source>Group By This Column</source>
        <translation>Grupuj według tej kolumny</translation>
    </message>
    <message>
        <source>Best Fit</source>
        <translation>Dopasuj szerokość</translation>
    </message>
    <message>
        <source>Best Fit (all columns)</source>
        <translation>Dopasuj szerokość (wszystkie kolumny)</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>Kolumny</translation>
    </message>
</context>
<context>
    <name>grid::GroupByBox</name>
    <message>
        <source>Drag a column header here to group by that column</source>
        <translation>Przeciągnij tutaj nagłówek kolumny, aby grupować według niej</translation>
    </message>
</context>
<context>
    <name>output</name>
    <message>
        <source>No file name was given</source>
        <translation>Nie podano nazwy pliku</translation>
    </message>
    <message>
        <source>%1 is a folder, not a file</source>
        <translation>%1 to folder, a nie plik</translation>
    </message>
    <message>
        <source>%1 is a file of the data directory %2, which holds the live database: nothing is written there; choose another folder</source>
        <translation>%1 to plik katalogu danych %2, w którym jest używana baza danych: nic nie zostanie tam zapisane; wybierz inny folder</translation>
    </message>
</context>
<context>
    <name>roster</name>
    <message>
        <source>to be added</source>
        <translation>do dodania</translation>
    </message>
    <message>
        <source>empty</source>
        <translation>pusty</translation>
    </message>
    <message>
        <source>no name</source>
        <translation>brak imienia i nazwiska</translation>
    </message>
    <message>
        <source>name longer than %1 characters</source>
        <translation>imię i nazwisko dłuższe niż %1 znaków</translation>
    </message>
    <message>
        <source>unknown sex</source>
        <translation>nieznana płeć</translation>
    </message>
    <message>
        <source>already in the group</source>
        <translation>już jest w grupie</translation>
    </message>
    <message>
        <source>repeated in the list</source>
        <translation>powtórzony na liście</translation>
    </message>
    <message>
        <source>letters the encoding cannot read</source>
        <translation>litery, których nie da się odczytać w tym kodowaniu</translation>
    </message>
    <message>
        <source>a control character in the name</source>
        <translation>znak sterujący w imieniu i nazwisku</translation>
    </message>
    <message>
        <source>a quote that is not closed</source>
        <translation>niezamknięty cudzysłów</translation>
    </message>
    <message>
        <source>a bidi control or a zero-width character in the name</source>
        <translation>znak sterujący kierunkiem pisma lub znak o zerowej szerokości w nazwisku</translation>
    </message>
    <message>
        <source>The file is not a text file: a class list is text, one student a line.</source>
        <translation>To nie jest plik tekstowy: lista klasy to tekst, jeden uczeń w wierszu.</translation>
    </message>
    <message>
        <source>The file is not in one encoding: %1 %2%3 cannot be read as %4, the rest can.</source>
        <translation>Plik nie jest zapisany w jednym kodowaniu: %1 %2%3 nie da się odczytać jako %4, pozostałe tak.</translation>
    </message>
    <message>
        <source>line</source>
        <translation>wiersza</translation>
    </message>
    <message>
        <source>lines</source>
        <translation>wierszy</translation>
    </message>
    <message numerus="yes">
        <source> and %n more</source>
        <translation>
            <numerusform> i jeszcze %n</numerusform>
            <numerusform> i jeszcze %n</numerusform>
            <numerusform> i jeszcze %n</numerusform>
        </translation>
    </message>
    <message>
        <source>The file cannot be read: %1.</source>
        <translation>Nie można odczytać pliku: %1.</translation>
    </message>
    <message>
        <source>The file is too large for a class list (over %1 MB).</source>
        <translation>Plik jest za duży jak na listę klasy (ponad %1 MB).</translation>
    </message>
    <message>
        <source>The list is empty: there are no students in it.</source>
        <translation>Lista jest pusta: nie ma w niej uczniów.</translation>
    </message>
    <message>
        <source>The group no longer exists; no student was added.</source>
        <translation>Ta grupa już nie istnieje; nie dodano żadnego ucznia.</translation>
    </message>
    <message>
        <source>%1 has been removed or moved to another group since</source>
        <translation>ucznia %1 od tego czasu usunięto lub przeniesiono do innej grupy</translation>
    </message>
    <message>
        <source>%1 has been changed since</source>
        <translation>dane ucznia %1 od tego czasu zmieniono</translation>
    </message>
    <message>
        <source>%1 has logged in or has data of their own</source>
        <translation>%1 ma już zapisane sesje lub własne dane</translation>
    </message>
</context>
</TS>
