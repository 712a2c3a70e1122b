import java.io.*;
import java.nio.file.*;
import java.util.zip.*;

// java JavaZip.java OUT.zip PATH...: a zip of the files and folders given (named as given,
// relative to the current folder), written the way java.util.zip.ZipOutputStream writes to a
// stream: every entry deflated with a data descriptor behind its data, and every folder entry
// with the two bytes of an empty deflate stream as its data. The jar tool stores its folders
// without data; this is what other Java programs hand out.
public class JavaZip {
  public static void main(String[] args) throws IOException {
    try (ZipOutputStream out = new ZipOutputStream(new FileOutputStream(args[0]))) {
      for (int i = 1; i < args.length; ++i) {
        try (java.util.stream.Stream<Path> walk = Files.walk(Paths.get(args[i]))) {
          for (Path p : (Iterable<Path>) walk.sorted()::iterator) {
            String name = p.toString().replace('\\', '/');
            if (Files.isDirectory(p)) {
              out.putNextEntry(new ZipEntry(name + "/"));
            } else {
              out.putNextEntry(new ZipEntry(name));
              out.write(Files.readAllBytes(p));
            }
            out.closeEntry();
          }
        }
      }
    }
  }
}
