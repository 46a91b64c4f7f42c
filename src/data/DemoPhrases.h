#pragma once

class Database;

// The phrase library of a new demonstration workspace: body parts with their categories,
// findings and impression phrases with choice groups, a normal report each and a dozen
// diagnosis templates; the phrase kinds of the diagnosis data page.
class DemoPhrases
{
public:
    static void fill(const Database& db);
};
