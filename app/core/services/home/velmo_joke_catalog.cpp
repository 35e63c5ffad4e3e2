/*
 * Serves short jokes from a fixed list and tracks one current joke in process-wide state. pickNew
 * draws a random index, avoiding the one it drew last, and makes that joke current. remember lets
 * a caller set the current joke from elsewhere. current returns the current joke, drawing one
 * first if none is set. All three share the single CatalogState behind state().
 */
#include "core/services/home/velmo_joke_catalog.h"

#include <QRandomGenerator>

#include <optional>

namespace velmo {

namespace {

// Holds the generator, the index pickNew drew last, and the current joke; an empty `current` means
// no joke has been picked or remembered yet.
struct CatalogState {
    // Seeded from the system generator, so the sequence of draws differs from one process start to
    // the next.
    QRandomGenerator random = QRandomGenerator::securelySeeded();
    // -1 matches no valid index, so the first draw is never redrawn.
    int lastIndex = -1;
    std::optional<QString> current;
};

CatalogState& state()
{
    // A function-local static is built on first use, and C++ runs its initialization once even
    // when first calls race.
    static CatalogState catalog;
    return catalog;
}

} // namespace

const QStringList& VelmoJokeCatalog::jokes()
{
    // Built once on the first call and returned by reference; its order defines the indices that
    // pickNew stores in lastIndex.
    static const QStringList all{
        QStringLiteral("Why do bees have sticky hair? They use honeycombs."),
        QStringLiteral("I used to be a banker, but I lost interest."),
        QStringLiteral("What do you call a fake noodle? An impasta."),
        QStringLiteral("My router and I broke up. There was no connection."),
        QStringLiteral("I told my wifi a secret. It kept it encrypted."),
        QStringLiteral("Why did the packet cross the network? To get to the other site."),
        QStringLiteral("I'm reading a book on anti-gravity. I can't put it down."),
        QStringLiteral("Why don't skeletons fight? They don't have the guts."),
        QStringLiteral("What do you call a sleeping bull? A bulldozer."),
        QStringLiteral("I would tell a UDP joke, but you might not get it."),
        QStringLiteral("Why was the computer cold? It left its Windows open."),
        QStringLiteral("What do you call cheese that isn't yours? Nacho cheese."),
        QStringLiteral("The tunnel was so secure, even the light at the end was private."),
        QStringLiteral("Why did the scarecrow win an award? He was outstanding in his field."),
        QStringLiteral("I only know 25 letters of the alphabet. I don't know y."),
        QStringLiteral("What do you call a fish with no eyes? A fsh."),
        QStringLiteral("Why can't a bicycle stand on its own? It's two tired."),
        QStringLiteral("My password is like my pizza: extra cheesy and never shared."),
        QStringLiteral("What did the ocean say to the shore? Nothing, it just waved."),
        QStringLiteral("Why did the cookie go to the doctor? It felt crummy."),
        QStringLiteral("I asked the server for a joke. It returned a 404: humor not found."),
        QStringLiteral("Why do cows wear bells? Their horns don't work."),
        QStringLiteral("What do you call a bear with no teeth? A gummy bear."),
        QStringLiteral("The firewall and I get along. It knows where to draw the line."),
        QStringLiteral("Why did the tomato blush? It saw the salad dressing."),
        QStringLiteral("I'm on a seafood diet. I see food and I eat it."),
        QStringLiteral("Why are ghosts bad liars? You can see right through them."),
        QStringLiteral("What did one wall say to the other? I'll meet you at the corner."),
        QStringLiteral("My VPN went on holiday. Nobody knows where it is."),
        QStringLiteral("Why did the math book look sad? It had too many problems."),
        QStringLiteral("What do you call a pile of cats? A meowtain."),
        QStringLiteral(
            "Why did the golfer bring two pairs of pants? In case he got a hole in one."),
        QStringLiteral("I don't trust stairs. They're always up to something."),
        QStringLiteral("What do you call a dinosaur that is sleeping? A dino-snore."),
        QStringLiteral("Why did the server go to therapy? Too many unresolved requests."),
        QStringLiteral("The cloud told me a secret, but it was a bit foggy."),
        QStringLiteral("Why don't eggs tell jokes? They'd crack each other up."),
        QStringLiteral("What do you call an alligator in a vest? An investigator."),
        QStringLiteral("My cable is so long it has its own time zone."),
        QStringLiteral("Why did the coffee file a police report? It got mugged."),
        QStringLiteral("What's a computer's favorite snack? Microchips."),
        QStringLiteral("Why was the broom late? It swept in."),
        QStringLiteral("What do lawyers wear to court? Lawsuits."),
        QStringLiteral("I used to play piano by ear. Now I use my hands."),
        QStringLiteral("Why did the bicycle fall over? It was two tired of standing."),
        QStringLiteral("What do you call a belt made of watches? A waist of time."),
        QStringLiteral("Why don't oysters share? They're shellfish."),
        QStringLiteral("My ping is so low it does limbo for fun."),
        QStringLiteral("What do you call a boomerang that won't come back? A stick."),
        QStringLiteral("Why did the owl invite friends over? It didn't want to be owl by itself."),
        QStringLiteral("I tried to catch fog yesterday. I mist."),
        QStringLiteral("Why are frogs so happy? They eat whatever bugs them."),
        QStringLiteral("What did the grape do when it got stepped on? It let out a little wine."),
        QStringLiteral("Why was the stadium so cool? It was full of fans."),
        QStringLiteral("What kind of shoes do spies wear? Sneakers."),
        QStringLiteral("My modem sings all day. It has great bandwidth."),
        QStringLiteral("Why did the picture go to jail? It was framed."),
        QStringLiteral("What do you call a snowman with a six-pack? An abdominal snowman."),
        QStringLiteral("Why do seagulls fly over the sea? Because then they'd be bagels."),
        QStringLiteral("What did the left eye say to the right eye? Between us, something smells."),
        QStringLiteral("I told a chemistry joke once. There was no reaction."),
        QStringLiteral("Why did the keyboard break up with the mouse? It felt too clicky."),
        QStringLiteral("What do you call a lazy kangaroo? A pouch potato."),
        QStringLiteral("Why are elevator jokes so good? They work on many levels."),
        QStringLiteral("What did the janitor say when he jumped out of the closet? Supplies!"),
        QStringLiteral("Why don't programmers like nature? Too many bugs."),
        QStringLiteral("What do you call a cow with no legs? Ground beef."),
        QStringLiteral("Why did the banana go to the doctor? It wasn't peeling well."),
        QStringLiteral("I'm friends with all the electricians. We have good current connections."),
        QStringLiteral("Why did the hacker break up with the cookie? It was too tracking."),
        QStringLiteral("What do you call a can opener that doesn't work? A can't opener."),
        QStringLiteral("Why did the duck open a bank account? To keep track of its bills."),
        QStringLiteral("What did the hat say to the scarf? You hang around, I'll go on ahead."),
        QStringLiteral("My data took the scenic route. Now it's well traveled."),
        QStringLiteral("Why did the cloud break up with the fog? It needed more space."),
        QStringLiteral("What's orange and sounds like a parrot? A carrot."),
        QStringLiteral(
            "Why did the student eat his homework? The teacher said it was a piece of cake."),
        QStringLiteral("What do you call a magic dog? A labracadabrador."),
        QStringLiteral("Why are spiders great web developers? They know their way around a web."),
        QStringLiteral("My encryption is so strong even I forgot what I said."),
    };
    return all;
}

// Draws a fresh random joke, makes it current and returns a copy.
QString VelmoJokeCatalog::pickNew()
{
    CatalogState& catalog = state();
    const int count = static_cast<int>(jokes().size());
    // bounded(count) yields an index in [0, count).
    int index = static_cast<int>(catalog.random.bounded(count));
    // Redraws until the index differs from the previous pick, so pickNew never gives the same joke
    // twice in a row. With one joke there is nothing to avoid, and the count check stops an
    // endless loop. For example, with lastIndex 4 a draw of 4 is thrown away and a draw of 17 is
    // kept.
    while (count > 1 && index == catalog.lastIndex)
        index = static_cast<int>(catalog.random.bounded(count));
    // lastIndex changes only here; remember leaves it alone, so a remembered joke can still be
    // drawn next.
    catalog.lastIndex = index;
    // The picked joke becomes current, so a later current() returns it without drawing.
    catalog.current = jokes().at(index);
    return *catalog.current;
}

// Lets a joke shown or restored elsewhere become the current one without drawing.
void VelmoJokeCatalog::remember(const QString& joke)
{
    const QString trimmed = joke.trimmed();
    // Whitespace is trimmed before storing; a blank or all-space string leaves the current joke as
    // it was.
    if (!trimmed.isEmpty())
        state().current = trimmed;
}

QString VelmoJokeCatalog::current()
{
    // Returns the stored joke when one is set, whether it was drawn or remembered.
    if (const auto& joke = state().current)
        return *joke;
    // With nothing stored, a joke is drawn, which also stores it for later calls.
    return pickNew();
}

} // namespace velmo
